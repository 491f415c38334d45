// The account screens in the real QML, driven through real input events against the devstack, the stand-in
// core and the system's keychain: the legal sheet, then login with a wrong and a right password. Any QML
// warning fails the run.
#include "devstack/devstack_process.h"
#include "engine_environment.h"

#include "app_runtime.h"
#include "controllers/app_data_controller.h"
#include "controllers/connection_controller.h"
#include "infra/instance_registry.h"
#include "infra/secure_store.h"
#include "network/api_client.h"
#include "pages/root_shell_state.h"
#include "pages/settings_page_state.h"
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

using namespace solvane;
using namespace solvane::app;
using solvane::test::DevstackProcess;

namespace {

constexpr int kPatience = 30000;

class AccountWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }

    void SetUp() override {
        engine.installLibrary();
        variables.set("SOLVANE_ENGINE_EXTRA_CA", devstack_->stateDir() + QStringLiteral("/tls/ca.pem"));
        settings = Settings::fromFile(devstack_->profilePath());
        // No stored login and no remembered credentials from an earlier run.
        KeychainSecureStore keychain;
        for (const char* key : {"Authorization", "token", "secure_username", "secure_password"})
            test::wait(keychain.remove(QString::fromLatin1(key)));
    }
    void TearDown() override {
        if (runtime)
            test::wait(runtime->context().shutdown());
        runtime.reset();
        SingBoxPlatform::resetInstanceForTesting();
        SingBoxServiceAdapter::resetForTesting();
        InstanceRegistry::global().clear();
        EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(QLatin1Char('\n')).toStdString();
    }

    void launch() {
        test::wait(AppRuntime::ensureRuleFiles());
        AppRuntime::Options options;
        options.context.settings = settings;
        options.app.links = LinkOpener::Mode::Capture;
        options.app.interfaceNames = [] { return QStringList(); };
        options.desktopWindow = false;
        runtime = std::make_unique<AppRuntime>(std::move(options));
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

    test::WindowDriver driver() { return test::WindowDriver(runtime->window(), kPatience); }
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
    RootShellState* shell() { return qobject_cast<RootShellState*>(runtime->app().page()); }
    // Home after a login: waits for the optimisation dialog to come and go.
    void settleHome() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return shell() != nullptr; }, kPatience));
        ASSERT_TRUE(QTest::qWaitFor([this] { return shell() && shell()->optimizationDialog() == nullptr; },
                                    kPatience));
        ASSERT_TRUE(driver().gone(QStringLiteral("optimizationTitle")));
        // The home page's update notice (the devstack announces another version) goes first.
        DialogService& dialogs = *runtime->app().dialogs();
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

    static DevstackProcess* devstack_;
    test::QmlWarnings warnings;
    test::EngineEnvironment engine;
    test::ScopedEnvironment variables;
    Settings settings;
    std::unique_ptr<AppRuntime> runtime;
};

DevstackProcess* AccountWindowTest::devstack_ = nullptr;

} // namespace

TEST_F(AccountWindowTest, TheTermsSheetThenAWrongAndARightPassword) {
    launch();
    ASSERT_TRUE(at(Navigator::login()));

    // The terms sheet opens and closes.
    click(QStringLiteral("termsButton"));
    EXPECT_EQ(text(QStringLiteral("docSheetTitle")), QStringLiteral("服务条款"));
    EXPECT_TRUE(
        text(QStringLiteral("docSheetText")).startsWith(QStringLiteral("SolvaneVPN 服务条款（精简版）")));
    click(QStringLiteral("docSheetClose"));
    ASSERT_TRUE(driver().gone(QStringLiteral("docSheetTitle")));

    // A wrong password: the service's message, the typed text stays.
    loginWith(QStringLiteral("wrong password"));
    ASSERT_TRUE(noticeSeen(QStringLiteral("邮箱或密码错误")));
    EXPECT_EQ(text(QStringLiteral("loginUsername")), demoEmail());
    EXPECT_EQ(text(QStringLiteral("loginPassword")), QStringLiteral("wrong password"));
    EXPECT_EQ(runtime->app().navigator()->location(), Navigator::login());

    // The right one: home.
    QQuickItem* password = item(QStringLiteral("loginPassword"));
    ASSERT_NE(password, nullptr);
    password->setProperty("text", QString());
    type(QStringLiteral("loginPassword"), demoPassword());
    click(QStringLiteral("loginButton"));
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();
}
