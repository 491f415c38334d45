#pragma once

#include <QString>

#include <optional>

namespace solvane::cli {

// Asks for a password on the terminal without echoing it; absent when standard input is closed.
std::optional<QString> promptPassword(const QString& prompt);
// The first line of standard input (for --password-stdin); absent when there is none.
std::optional<QString> readLineFromStdin();

} // namespace solvane::cli
