#pragma once

#include <QString>

namespace solvane {

// One traffic sample of the control API: upload and download rates in bytes per second.
struct ClashTrafficData {
    qint64 up = 0;
    qint64 down = 0;

    QString toString() const {
        return QStringLiteral("ClashTrafficData(up: %1 B/s, down: %2 B/s)").arg(up).arg(down);
    }
    bool operator==(const ClashTrafficData&) const = default;
};

} // namespace solvane
