/*
 * Builds the what() text before the members take over the strings: the base class is initialised
 * first, so the moves cannot empty its input.
 */
#include "engine_control/singbox_exception.h"

namespace solvane {

SingBoxException::SingBoxException(QString code, QString message)
    : std::runtime_error(QStringLiteral("SingBoxException(%1): %2").arg(code, message).toStdString()),
      code_(std::move(code)), message_(std::move(message)) {}

} // namespace solvane
