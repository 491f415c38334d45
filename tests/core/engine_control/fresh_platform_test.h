#pragma once

#include "config/settings.h"
#include "engine_control/singbox_platform.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/instance_registry.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace solvane::test {

// Each case starts with no engine platform registered and with throw-away stores and default settings in the
// instance registry, where the platform looks them up on first use.
class FreshPlatformTest : public testing::Test {
protected:
    void SetUp() override {
        SingBoxPlatform::resetInstanceForTesting();
        SingBoxServiceAdapter::resetForTesting();
        auto& registry = InstanceRegistry::global();
        registry.clear();
        registry.put(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.ini"))));
        registry.put<SecureStore>(std::make_shared<MemorySecureStore>());
        registry.put(std::make_shared<Settings>(Settings::defaults()));
    }
    void TearDown() override {
        SingBoxPlatform::resetInstanceForTesting();
        SingBoxServiceAdapter::resetForTesting();
        InstanceRegistry::global().clear();
    }

    QTemporaryDir dir;
};

} // namespace solvane::test
