#pragma once

#include <QString>

#include <chrono>

namespace solvane {

// The connection figures as every front end shows them.

// "{n} B", "{x.x} KB", "{x.x} MB" or "{x.xx} GB" (1 KB = 1024 B).
QString formatBytes(qint64 bytes);
// "mm:ss", or "hh:mm:ss" from one hour on (hours above 99 keep all their digits).
QString formatElapsed(std::chrono::seconds elapsed);

} // namespace solvane
