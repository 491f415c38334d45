#pragma once

#include <QObject>

class QSocketNotifier;

namespace solvane::cli {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop while it lives, so a foreground command can
// stop the engine cleanly before the process ends. Only one instance may exist at a time.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace solvane::cli
