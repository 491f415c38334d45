#pragma once

#include "services/app_services.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// The sign-in form as far as the window needs it today: e-mail (pre-filled with the remembered username) and
// password; a successful login remembers the credentials, preloads the app data and opens the home shell.
// Registration, the remembered-password toggle and the keyboard shortcuts come with the full login screen.
class LoginPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)

public:
    LoginPageState(ClientContext& context, AppServices services, QString username, QObject* parent = nullptr);

    const QString& username() const { return username_; }
    void setUsername(const QString& value);
    const QString& password() const { return password_; }
    void setPassword(const QString& value);
    bool isBusy() const { return busy_; }

    Q_INVOKABLE void submit();
    QCoro::Task<> login();

signals:
    void changed();

private:
    ClientContext& context_;
    AppServices services_;
    QString username_;
    QString password_;
    bool busy_ = false;
};

} // namespace solvane::app
