#pragma once

#include <QString>

#include <optional>

namespace solvane {

// Unix seconds of an HTTP date in any of the forms HTTP allows (RFC 1123, RFC 850, asctime); none when the
// text is not one of them.
std::optional<qint64> parseHttpDate(const QString& text);

} // namespace solvane
