#pragma once

#include <QString>

namespace solvane {

inline constexpr int kShownPeerLines = 2;
inline constexpr int kShownLineChars = 200;

// The part of a peer's text (an error body, a refusal) that is shown to a person: its first `lines`
// non-blank lines, each at most kShownLineChars characters, with "…" where anything was left out. The whole
// text belongs in the log.
QString shownPeerText(const QString& text, int lines = kShownPeerLines);

} // namespace solvane
