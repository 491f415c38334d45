#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace solvane::app {

// Gives the allocator's free pages back to the system once the window has settled: building a screen (and the
// start-up before the first one) frees much memory that the C library keeps in its arenas for later use, so
// that it would stay resident while the window sits idle. Each schedule() restarts the wait, so the pages are
// returned once, after the last of a burst of changes.
class HeapTrim : public QObject {
    Q_OBJECT

public:
    explicit HeapTrim(std::chrono::milliseconds settle, QObject* parent = nullptr);

    void schedule();

private:
    // Returns the free pages; without the GNU C library there is nothing to do.
    static void trimNow();

    QTimer timer_;
};

} // namespace solvane::app
