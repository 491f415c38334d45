#pragma once

#include "infra/coro.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace solvane::app {

// Modal message dialogs: one at a time, each awaited for the index of the button chosen.
class DialogService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QStringList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(int primaryButton READ primaryButton NOTIFY changed)
    Q_PROPERTY(bool dismissible READ isDismissible NOTIFY changed)

public:
    static constexpr int kDismissed = -1;

    struct Request {
        QString title;
        QString text;
        QStringList buttons;     // in display order
        int primaryButton = -1;  // the filled button, if any
        bool dismissible = true; // a tap outside or Escape closes it with kDismissed
    };

    explicit DialogService(QObject* parent = nullptr);

    // Shows the dialog and completes with the chosen button's index, or kDismissed. A dialog still open when
    // another is asked for is closed with kDismissed first.
    QCoro::Task<int> ask(Request request);
    // Chooses a button of the open dialog (what QML calls on a click).
    Q_INVOKABLE void answer(int index);
    // Closes the open dialog when it may be dismissed.
    Q_INVOKABLE void dismiss();

    bool isOpen() const { return request_.has_value(); }
    QString title() const { return request_ ? request_->title : QString(); }
    QString text() const { return request_ ? request_->text : QString(); }
    QStringList buttons() const { return request_ ? request_->buttons : QStringList(); }
    int primaryButton() const { return request_ ? request_->primaryButton : -1; }
    bool isDismissible() const { return request_ && request_->dismissible; }

signals:
    void changed();

private:
    void finish(int index);

    std::optional<Request> request_;
    Completion<int> answer_;
};

} // namespace solvane::app
