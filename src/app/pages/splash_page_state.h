#pragma once

#include "engine_control/vpn_guard.h"
#include "infra/coro.h"
#include "services/app_services.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// The first screen: runs the VPN guard, checks the stored login, preloads the app data and leaves for the
// home shell or the login page, exactly once. The status text only ever grows; the screen shows its first
// lines.
class SplashPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool navigated READ navigated NOTIFY navigatedChanged)

public:
    static constexpr int kVisibleStatusLines = 4;

    struct Options {
        // How long the login page waits for the domain refresh at most.
        std::chrono::milliseconds refreshLimit{2000};
        // Interface names for the VPN guard (the system's by default).
        VpnGuard::InterfaceNames interfaceNames = VpnGuard::systemInterfaceNames;
        // Asks the application to close (the guard's "退出").
        std::function<void()> closeApplication;
    };

    SplashPageState(ClientContext& context, AppServices services, Options options, QObject* parent = nullptr);

    // "启动中..." in the current language, then the lines added since.
    QString statusText() const { return tr("启动中...") + addedLines_; }
    bool navigated() const { return navigated_; }

    // Runs the start-up work; started once by the app when the page is created.
    QCoro::Task<> bootstrap();

signals:
    void statusTextChanged();
    void navigatedChanged();
    // The VPN guard found another VPN and asks the user to close it.
    void otherVpnFound();

private:
    void append(const QString& piece);
    QCoro::Task<VpnBlockAction> showBlockDialog();
    QCoro::Task<> safeRefreshDomains();
    QCoro::Task<> waitForRefresh(std::shared_ptr<SharedTask<void>> refresh);
    QCoro::Task<> logoutQuietly();
    QCoro::Task<> goLogin();
    // The read of the remembered username, started once.
    std::shared_ptr<SharedTask<std::optional<QString>>> rememberedUsername();
    void markNavigated();

    ClientContext& context_;
    AppServices services_;
    Options options_;
    QString addedLines_;
    bool navigated_ = false;
    std::shared_ptr<SharedTask<std::optional<QString>>> rememberedUsername_;
    std::shared_ptr<SharedTask<std::optional<QString>>> storedLogin_; // read when the page is made
};

} // namespace solvane::app
