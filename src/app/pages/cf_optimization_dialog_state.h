#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace solvane::app {

// The modal dialog shown while the edge optimisation runs: what it shows follows from the progress lines it
// receives and from the final success or failure. Once closed it ignores every further call.
class CFOptimizationDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool isCompleted READ isCompleted NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorDetail READ errorDetailText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool showsBar READ showsBar NOTIFY changed)
    Q_PROPERTY(double barValue READ barValue NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(bool showsErrorBox READ showsErrorBox NOTIFY changed)
    Q_PROPERTY(bool showsHint READ showsHint NOTIFY changed)
    Q_PROPERTY(bool dismissible READ isDismissible NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY closed)

public:
    static QString hintText() { return tr("正在为您寻找最佳网络入口\n这可能需要 30-60 秒"); }

    explicit CFOptimizationDialogState(std::chrono::milliseconds autoCloseDelay = std::chrono::seconds(1),
                                       QObject* parent = nullptr);

    // A progress line of the optimisation.
    void updateMessage(const QString& text);
    // Completed; closes itself after the auto-close delay.
    void completeWithSuccess();
    // Failed, whatever the progress lines said before; stays open until close().
    void completeWithError();
    Q_INVOKABLE void close();
    // The system back action (Escape): closes only once the run has ended one way or the other.
    Q_INVOKABLE void back();

    const QString& message() const { return message_; }
    double progress() const { return progress_; }
    bool isCompleted() const { return isCompleted_; }
    bool hasError() const { return hasError_; }
    const std::optional<QString>& errorDetail() const { return errorDetail_; }
    QString errorDetailText() const { return errorDetail_.value_or(QString()); }
    bool isShown() const { return shown_; }

    // "入口获取失败" or "正在获取优质入口".
    QString title() const;
    // "check", "error" or "spinner".
    QString icon() const;
    bool showsBar() const { return !hasError_; }
    double barValue() const { return isCompleted_ ? 1.0 : progress_; }
    QString percentText() const;
    bool showsErrorBox() const { return hasError_ && errorDetail_.has_value(); }
    bool showsHint() const { return !isCompleted_ && !hasError_; }
    bool isDismissible() const { return isCompleted_ || hasError_; }

signals:
    void changed();
    void closed();

private:
    QString message_ = tr("正在获取优质入口...");
    double progress_ = 0;
    bool isCompleted_ = false;
    bool hasError_ = false;
    std::optional<QString> errorDetail_;
    bool shown_ = true;
    QTimer autoClose_;
};

} // namespace solvane::app
