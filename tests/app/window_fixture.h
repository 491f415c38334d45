#pragma once

// The fixture of the end-to-end window tests: one devstack per suite, the stand-in core installed, the real
// window launched through AppRuntime with links captured, and any QML warning of the run failing the test.

#include "devstack/devstack_process.h"
#include "engine_environment.h"
#include "notice_log.h"

#include "app_runtime.h"
#include "engine_control/singbox_platform.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/secure_store.h"
#include "pages/root_shell_state.h"
#include "services/dialog_service.h"
#include "support/temp_environment.h"
#include "support/wait.h"
#include "window_driver.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace solvane::test {

class WindowFixture : public testing::Test {
protected:
    static constexpr int kPatience = 120000;

    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() {
        delete devstack_;
        devstack_ = nullptr;
    }

    void SetUp() override {
        engine.installLibrary();
        variables.set("SOLVANE_ENGINE_EXTRA_CA", devstack_->stateDir() + QStringLiteral("/tls/ca.pem"));
        settings = Settings::fromFile(devstack_->profilePath());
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

    // Starts the window (or only its tray icon, when started minimised with a tray); `configure` may change
    // the options last.
    void launch(
        VpnGuard::InterfaceNames interfaces = [] { return QStringList(); },
        const std::function<void(app::AppRuntime::Options&)>& configure = {}) {
        wait(app::AppRuntime::ensureRuleFiles());
        app::AppRuntime::Options options;
        options.context.settings = settings;
        options.app.links = app::LinkOpener::Mode::Capture;
        options.app.interfaceNames = std::move(interfaces);
        options.app.onQuit = [this] { ++quits; };
        options.desktopWindow = desktopTray.has_value();
        options.systemTray = desktopTray;
        if (configure)
            configure(options);
        const bool inTray = options.startMinimized && options.systemTray.value_or(false);
        runtime = std::make_unique<app::AppRuntime>(std::move(options));
        notices.watch(*runtime->app().notifier());
        ASSERT_NE(runtime->window(), nullptr);
        if (inTray) {
            ASSERT_FALSE(runtime->window()->isVisible());
            return;
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(runtime->window()));
        // The overlays (message dialog, notices, support chat) are built in the background after the first
        // frame, their parts placed in the window before their bindings are set: a test reads them whole.
        constexpr int kLoaderReady = 1; // Loader.Ready
        const QObject* overlays = runtime->window()->findChild<QObject*>(QStringLiteral("windowOverlays"));
        ASSERT_NE(overlays, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return overlays->property("status").toInt() == kLoaderReady; }, kPatience));
    }

    // No stored login and no remembered credentials from an earlier run in the system's keychain.
    static void forgetStoredLogin() {
        KeychainSecureStore keychain;
        for (const char* key : {"Authorization", "token", "secure_username", "secure_password"})
            wait(keychain.remove(QString::fromLatin1(key)));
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
    void loginWith(const QString& password) {
        ASSERT_NE(item(QStringLiteral("loginPage")), nullptr);
        type(QStringLiteral("loginUsername"), demoEmail());
        type(QStringLiteral("loginPassword"), password);
        click(QStringLiteral("loginButton"));
    }
    bool noticeSeen(const QString& fragment) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& notice : notices.all())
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

    // Each control is reached by the Tab key from the current focus and has an accessible name.
    void expectKeyboardReachable(const QStringList& controls) {
        const QStringList order = driver().tabOrder();
        for (const QString& control : controls) {
            EXPECT_TRUE(order.contains(control))
                << control.toStdString() << " is not in the Tab order: " << order.join(u' ').toStdString();
            EXPECT_FALSE(driver().accessibleName(control).isEmpty()) << control.toStdString();
        }
    }

    // Tab walks the open popup's own controls and nothing behind it: each control is in the walk and has an
    // accessible name, and every item the walk visits lies in the window's popup layer.
    void expectTabStaysInPopup(const QStringList& controls) {
        QStringList order;
        for (const QQuickItem* focused : driver().tabWalk()) {
            order.append(focused->objectName());
            bool inPopupLayer = false;
            for (const QQuickItem* up = focused; up && !inPopupLayer; up = up->parentItem())
                inPopupLayer = QLatin1String(up->metaObject()->className()) == QLatin1String("QQuickOverlay");
            EXPECT_TRUE(inPopupLayer) << "Tab left the popup for " << focused->objectName().toStdString();
        }
        for (const QString& control : controls) {
            EXPECT_TRUE(order.contains(control))
                << control.toStdString() << " is not in the Tab order: " << order.join(u' ').toStdString();
            EXPECT_FALSE(driver().accessibleName(control).isEmpty()) << control.toStdString();
        }
    }

    // Home after the shell's first frame: the edge optimisation has run with its dialog (or was not needed),
    // and an update notice, if any, has been answered "later".
    void settleHome() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return shell() != nullptr; }, kPatience));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return shell()->optimizationDialog() != nullptr ||
                       capture.contains(QStringLiteral("[RootShell] Config already optimized, skip")) ||
                       capture.contains(QStringLiteral("[RootShell] No subscribe data"));
            },
            kPatience));
        ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->optimizationDialog() == nullptr; }, kPatience));
        ASSERT_TRUE(driver().popupClosed(QStringLiteral("optimizationDialog")));
        app::DialogService& dialogs = *runtime->app().dialogs();
        if (dialogs.isOpen()) {
            dialogs.answer(0);
            ASSERT_TRUE(driver().popupClosed(QStringLiteral("messageDialog")));
        }
    }

    static inline DevstackProcess* devstack_ = nullptr;
    QmlWarnings warnings;
    LogCapture capture;
    EngineEnvironment engine;
    ScopedEnvironment variables;
    Settings settings;
    std::unique_ptr<app::AppRuntime> runtime;
    NoticeLog notices;
    int quits = 0;
    // Set: the window gets its desktop side, with or without a system tray.
    std::optional<bool> desktopTray;
};

} // namespace solvane::test
