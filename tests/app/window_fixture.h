#pragma once

// The real window against the devstack, the stand-in core and the system's keychain, for end-to-end tests:
// starts the UI as the program does (no stored login), finds and drives items by objectName, and fails the
// test on any QML warning.

#include "devstack/devstack_process.h"
#include "engine_environment.h"

#include "app_runtime.h"
#include "infra/instance_registry.h"
#include "infra/secure_store.h"
#include "pages/root_shell_state.h"
#include "platform/singbox_platform.h"
#include "services/singbox_service_adapter.h"
#include "support/temp_environment.h"
#include "support/wait.h"
#include "window_driver.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace solvane::test {

class WindowTest : public testing::Test {
protected:
    static constexpr int kPatience = 30000;

    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() {
        delete devstack_;
        devstack_ = nullptr;
    }

    void SetUp() override {
        engine.installLibrary();
        variables.set("SOLVANE_ENGINE_EXTRA_CA", devstack_->stateDir() + QStringLiteral("/tls/ca.pem"));
        settings = Settings::fromFile(devstack_->profilePath());
        // No stored login and no remembered credentials from an earlier run.
        KeychainSecureStore keychain;
        for (const char* key : {"Authorization", "token", "secure_username", "secure_password"})
            wait(keychain.remove(QString::fromLatin1(key)));
    }
    void TearDown() override {
        if (runtime)
            wait(runtime->context().shutdown());
        runtime.reset();
        SingBoxPlatform::resetInstanceForTesting();
        SingBoxServiceAdapter::resetForTesting();
        InstanceRegistry::global().clear();
        EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(QLatin1Char('\n')).toStdString();
    }

    // Starts the window; `configure` may change the options first.
    void launch(const std::function<void(app::AppRuntime::Options&)>& configure = {}) {
        wait(app::AppRuntime::ensureRuleFiles());
        app::AppRuntime::Options options;
        options.context.settings = settings;
        options.app.links = app::LinkOpener::Mode::Capture;
        options.app.interfaceNames = [] { return QStringList(); };
        options.desktopWindow = false;
        if (configure)
            configure(options);
        runtime = std::make_unique<app::AppRuntime>(std::move(options));
        ASSERT_NE(runtime->window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(runtime->window()));
    }

    static nlohmann::json demo() {
        QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
        file.open(QIODevice::ReadOnly);
        return nlohmann::json::parse(file.readAll().toStdString());
    }
    static QString demoEmail() { return QString::fromStdString(demo()["email"].get<std::string>()); }
    static QString demoPassword() { return QString::fromStdString(demo()["password"].get<std::string>()); }

    WindowDriver driver() { return WindowDriver(runtime->window(), kPatience); }
    QQuickItem* item(const QString& name) { return driver().item(name); }
    void click(const QString& name) { ASSERT_TRUE(driver().click(name)) << name.toStdString(); }
    void type(const QString& name, const QString& text) {
        ASSERT_TRUE(driver().type(name, text)) << name.toStdString();
    }
    QString text(const QString& name) { return driver().text(name); }
    bool noticeSeen(const QString& fragment) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& notice : runtime->app().notifier()->history())
                    if (notice.text.contains(fragment))
                        return true;
                return false;
            },
            kPatience);
    }
    bool at(const QString& location) {
        return QTest::qWaitFor([&] { return runtime->app().navigator()->location() == location; }, kPatience);
    }
    app::RootShellState* shell() { return qobject_cast<app::RootShellState*>(runtime->app().page()); }
    // Home after a login: waits for the optimisation dialog to come and go and answers the update notice.
    void settleHome() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return shell() != nullptr; }, kPatience));
        ASSERT_TRUE(QTest::qWaitFor([this] { return shell() && shell()->optimizationDialog() == nullptr; },
                                    kPatience));
        ASSERT_TRUE(driver().gone(QStringLiteral("optimizationTitle")));
        app::DialogService& dialogs = *runtime->app().dialogs();
        if (QTest::qWaitFor([&] { return dialogs.isOpen(); }, 3000)) {
            dialogs.answer(0);
            ASSERT_TRUE(driver().gone(QStringLiteral("messageDialogText")));
        }
    }
    void loginWith(const QString& password) {
        ASSERT_NE(item(QStringLiteral("loginPage")), nullptr);
        type(QStringLiteral("loginUsername"), demoEmail());
        type(QStringLiteral("loginPassword"), password);
        click(QStringLiteral("loginButton"));
    }

    static inline DevstackProcess* devstack_ = nullptr;
    QmlWarnings warnings;
    EngineEnvironment engine;
    ScopedEnvironment variables;
    Settings settings;
    std::unique_ptr<app::AppRuntime> runtime;
};

} // namespace solvane::test
