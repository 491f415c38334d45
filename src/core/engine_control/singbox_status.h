#pragma once

#include <QtGlobal>

namespace solvane {

// One live traffic reading of the engine, in bytes per second.
struct SingBoxStatus {
    qint64 upload = 0;
    qint64 download = 0;

    bool operator==(const SingBoxStatus&) const = default;
};

} // namespace solvane
