#include "cli_language.h"

#include <QString>

#include <array>
#include <cstring>

namespace solvane::cli {
namespace {

constexpr const char* kOption = "--lang";
constexpr std::size_t kOptionLength = 6;
// The other options of solvane-cli that take their value from the next argument, whose value is never read
// as an option (a message sent with `--send --lang`).
constexpr std::array<const char*, 6> kValueOptions{"--settings", "--invite",  "--node",
                                                   "--send",     "--timeout", "--out"};

bool takesNextArgument(const char* argument) {
    for (const char* option : kValueOptions)
        if (std::strcmp(argument, option) == 0)
            return true;
    return false;
}

} // namespace

std::optional<UiLanguage> cliLanguageOption(int argc, char** argv) {
    std::optional<QString> value;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            break;
        if (std::strcmp(argument, kOption) == 0) {
            if (i + 1 >= argc)
                break;
            value = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(argument, kOption, kOptionLength) == 0 && argument[kOptionLength] == '=') {
            value = QString::fromLocal8Bit(argument + kOptionLength + 1);
        } else if (takesNextArgument(argument)) {
            ++i;
        }
    }
    return value ? parseLanguage(*value) : std::nullopt;
}

} // namespace solvane::cli
