/*
 * Waits for a quiet period with a restartable single-shot timer, then asks glibc to release free
 * heap memory.
 */
#include "shell/heap_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace solvane::app {

HeapTrim::HeapTrim(std::chrono::milliseconds settle, QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(settle);
    connect(&timer_, &QTimer::timeout, this, &HeapTrim::trimNow);
}

void HeapTrim::schedule() {
    timer_.start();
}

void HeapTrim::trimNow() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace solvane::app
