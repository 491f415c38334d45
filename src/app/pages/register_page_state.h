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

// The registration screen: e-mail / username, password twice and an optional invite code. A registration
// the service logs in at once saves the invite, preloads the app data and opens the home shell; otherwise
// the login page follows, filled with the remembered credentials.
class RegisterPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(solvane::app::DocSheetState* docSheet READ docSheet CONSTANT)

public:
    RegisterPageState(ClientContext& context, AppServices services, QObject* parent = nullptr);

    const QString& email() const { return email_; }
    void setEmail(const QString& value) { set(email_, value); }
    const QString& password() const { return password_; }
    void setPassword(const QString& value) { set(password_, value); }
    const QString& confirmation() const { return confirmation_; }
    void setConfirmation(const QString& value) { set(confirmation_, value); }
    const QString& inviteCode() const { return inviteCode_; }
    void setInviteCode(const QString& value) { set(inviteCode_, value); }
    bool isLoading() const { return isLoading_; }
    DocSheetState* docSheet() { return &docSheet_; }

    Q_INVOKABLE void submit() { onRegister(); }
    QCoro::Task<> onRegister();
    void toast(const QString& text);
    Q_INVOKABLE void goLogin();
    Q_INVOKABLE void supportChat() { openSupportChat(); }
    QCoro::Task<> openSupportChat();
    Q_INVOKABLE void officialSite() { openOfficialSite(); }
    QCoro::Task<> openOfficialSite();
    Q_INVOKABLE void showTerms();
    Q_INVOKABLE void showPrivacy();

signals:
    void changed();

private:
    void set(QString& field, const QString& value);

    ClientContext& context_;
    AppServices services_;
    QString email_;
    QString password_;
    QString confirmation_;
    QString inviteCode_;
    bool isLoading_ = false;
    DocSheetState docSheet_;
};

} // namespace solvane::app
