/*
 * Checks a registry that holds one shared instance per C++ type, found by that type alone, and the
 * errors it raises for a missing type, a duplicate and a null pointer.
 */
#include "infra/instance_registry.h"

#include <gtest/gtest.h>

using namespace solvane;

namespace {
struct Controller {
    int value = 7;
};
struct Other {};
} // namespace

TEST(InstanceRegistry, RegisteredInstanceIsFoundByType) {
    InstanceRegistry registry;
    auto controller = std::make_shared<Controller>();
    registry.put(controller);
    // Comparing addresses shows that the lookup returns the registered object itself and not a
    // copy.
    EXPECT_EQ(&registry.get<Controller>(), controller.get());
    EXPECT_TRUE(registry.has<Controller>());
    EXPECT_FALSE(registry.has<Other>());
}

TEST(InstanceRegistry, UnregisteredLookupAndSecondRegistrationAreClearErrors) {
    InstanceRegistry registry;
    try {
        registry.get<Other>();
        FAIL() << "lookup of an unregistered type succeeded";
    } catch (const RegistryError& e) {
        EXPECT_NE(std::string(e.what()).find("No instance registered for type"), std::string::npos);
    }
    registry.put(std::make_shared<Controller>());
    EXPECT_THROW(registry.put(std::make_shared<Controller>()), RegistryError);
    // No Other is registered at this point, so the null pointer alone causes the error.
    EXPECT_THROW(registry.put(std::shared_ptr<Other>()), RegistryError);
    registry.remove<Controller>();
    EXPECT_FALSE(registry.has<Controller>());
}
