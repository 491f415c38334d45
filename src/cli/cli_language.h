#pragma once

#include "infra/translations.h"

#include <optional>

namespace solvane::cli {

// The language given with `--lang X` or `--lang=X` (the last one counts), read from the raw arguments so that
// the catalogue is in place before the command line is parsed and its help is made. Nothing when the option
// is absent or names no language the client speaks; the parser then reports a bad value.
std::optional<UiLanguage> cliLanguageOption(int argc, char** argv);

} // namespace solvane::cli
