#pragma once

#include <QString>

namespace solvane {

// An alert raised by the engine. The desktop engine platform never raises one.
struct SingBoxAlert {
    QString type;
    QString message;
};

} // namespace solvane
