#pragma once

#include "pages/doc_sheet_state.h"
#include "services/app_services.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// The login screen: username / e-mail (remembered credentials first, else the router's username) and
// password; a login remembers the credentials, preloads the app data and opens the home shell. Also the
// support chat without an account, the official site and the two legal documents.
class LoginPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // True once start() has read the remembered credentials and the fields hold what the page starts with.
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(solvane::app::DocSheetState* docSheet READ docSheet CONSTANT)

public:
    LoginPageState(ClientContext& context, AppServices services, QString routerUsername,
                   QObject* parent = nullptr);

    const QString& username() const { return username_; }
    void setUsername(const QString& value);
    const QString& password() const { return password_; }
    void setPassword(const QString& value);
    bool isLoading() const { return isLoading_; }
    bool started() const { return started_; }
    DocSheetState* docSheet() { return &docSheet_; }

    // Fills the fields from the remembered credentials, else from the router's username; text typed before
    // the store answered stays. Started with the page, it never holds up its first frame.
    QCoro::Task<> start();
    Q_INVOKABLE void login() { onLogin(); }
    QCoro::Task<> onLogin();
    Q_INVOKABLE void goRegister();
    Q_INVOKABLE void supportChat() { openSupportChat(); }
    QCoro::Task<> openSupportChat();
    Q_INVOKABLE void officialSite() { openOfficialSite(); }
    QCoro::Task<> openOfficialSite();
    Q_INVOKABLE void showTerms();
    Q_INVOKABLE void showPrivacy();
    QCoro::Task<> showDocSheet(QString title, QString text);

signals:
    void changed();

private:
    ClientContext& context_;
    AppServices services_;
    QString routerUsername_;
    QString username_;
    QString password_;
    bool isLoading_ = false;
    bool started_ = false;
    DocSheetState docSheet_;
};

} // namespace solvane::app
