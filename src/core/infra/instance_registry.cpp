/*
 * Creates the one registry of the process on the first call to global().
 */
#include "infra/instance_registry.h"

namespace solvane {

InstanceRegistry& InstanceRegistry::global() {
    static InstanceRegistry registry;
    return registry;
}

} // namespace solvane
