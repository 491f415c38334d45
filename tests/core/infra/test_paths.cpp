/*
 * Checks how the local data folder is chosen, using an injected environment so that the Windows
 * rules can be tested on any system. Each row supplies variables, a platform flag and a platform
 * folder, and expects either a path or an error. LOCALAPPDATA wins on both kinds of system;
 * without it Windows builds the path from the user profile and other systems take the platform
 * folder.
 */
#include "infra/paths.h"

#include <gtest/gtest.h>

#include <map>

using namespace solvane;

TEST(Paths, LocalAppDataResolution) {
    struct Case {
        const char* name;
        std::map<std::string, QString> variables;
        bool windows;
        QString platformDir;
        QString expected; // empty: the resolution fails
    };
    const std::vector<Case> cases{
        {"set", {{"LOCALAPPDATA", "/data/local"}, {"USERPROFILE", "/home/u"}}, true, {}, "/data/local"},
        {"set, other system",
         {{"LOCALAPPDATA", "/data/local"}},
         false,
         "/home/u/.local/share",
         "/data/local"},
        {"empty on windows",
         {{"LOCALAPPDATA", ""}, {"USERPROFILE", "C:/Users/u"}},
         true,
         {},
         "C:/Users/u/AppData/Local"},
        {"absent on windows", {{"USERPROFILE", "C:/Users/u"}}, true, {}, "C:/Users/u/AppData/Local"},
        {"nothing on windows", {}, true, {}, {}},
        {"empty profile on windows", {{"USERPROFILE", ""}}, true, {}, {}},
        {"absent elsewhere",
         {{"USERPROFILE", "/ignored"}},
         false,
         "/home/u/.local/share",
         "/home/u/.local/share"},
        {"nothing elsewhere", {}, false, {}, {}},
    };
    for (const auto& c : cases) {
        LocalDataEnvironment environment;
        environment.windows = c.windows;
        environment.platformDataDir = c.platformDir;
        // An absent variable gives nullopt and a present one gives its value even when blank, so
        // the resolver sees the two cases apart.
        environment.variable = [&c](const char* name) -> std::optional<QString> {
            const auto it = c.variables.find(name);
            return it == c.variables.end() ? std::nullopt : std::optional(it->second);
        };
        if (c.expected.isEmpty()) {
            try {
                localAppDataDir(environment);
                // Reached only if nothing was thrown. It records the failure without leaving the
                // test, so the remaining rows still run.
                ADD_FAILURE() << c.name << ": resolved";
            } catch (const PathError& e) {
                EXPECT_STREQ(e.what(), "LOCALAPPDATA environment variable not found") << c.name;
            }
        } else {
            EXPECT_EQ(localAppDataDir(environment), c.expected) << c.name;
        }
    }
}
