// SingBoxBindings over the stand-in core library: where it is found, what happens when it is missing or
// lacks an export, and how returned texts are read and released.
#include "engine_control/ffi/singbox_bindings.h"

#include "engine_environment.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <malloc.h>

using namespace solvane;
using solvane::test::EngineEnvironment;

namespace {

// Resolves links and ".." so that two spellings of one file compare equal. For a file that does
// not exist the result is empty.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// GTEST_SKIP() returns from the function it stands in, so this belongs directly in a test body and
// before any setup. In a helper it would leave only the helper.
#define REQUIRE_FIRST_LOAD()                                                                                 \
    if (test::coreLoaded())                                                                                  \
    GTEST_SKIP() << "needs a process that has not loaded the core yet (it has a test entry of its own)"

void expectFoundIn(const QString& libraryFolder, const QString& currentFolder) {
    EngineEnvironment environment;
    const QString installed = environment.installLibrary(libraryFolder);
    environment.enter(currentFolder);
    const auto bindings = SingBoxBindings::create();
    EXPECT_EQ(canonical(bindings->fileName()), canonical(installed));
    // Calling an export shows that the library is usable, beyond having the right path.
    EXPECT_FALSE(SingBoxBindings::fromCString(bindings->getVersion(), *bindings).isEmpty());
}

TEST(SingBoxBindingsTest, FirstLoadFindsTheLibraryBelowLibOfTheCurrentFolder) {
    REQUIRE_FIRST_LOAD();
    expectFoundIn(QStringLiteral("lib"), QStringLiteral("."));
}

TEST(SingBoxBindingsTest, FirstLoadFindsTheLibraryBelowLibOfTheParentFolder) {
    REQUIRE_FIRST_LOAD();
    // With bin as the current folder the library lies in ../lib.
    expectFoundIn(QStringLiteral("lib"), QStringLiteral("bin"));
}

TEST(SingBoxBindingsTest, FirstLoadReportsAMissingLibraryAndALaterCreateTriesAgain) {
    REQUIRE_FIRST_LOAD();
    EngineEnvironment environment;
    try {
        SingBoxBindings::create();
        FAIL() << "expected the library to be missing";
    } catch (const UnsupportedOperationError& e) {
        EXPECT_STREQ(e.what(), "Could not load libbox-amd64.so. Make sure the DLL is in the application "
                               "directory or system PATH.");
    }
    // The same process tries again after the library has appeared, so the earlier failure must not
    // be remembered.
    environment.installLibrary();
    EXPECT_NO_THROW(SingBoxBindings::create());
}

TEST(SingBoxBindingsTest, FirstLoadRejectsALibraryWithoutTheExportsNamingTheFirstMissingOne) {
    REQUIRE_FIRST_LOAD();
    EngineEnvironment environment;
    // This file exists but lacks the exports, so the error has to come from looking them up and
    // not from finding the library.
    environment.installLibrary(QStringLiteral("lib"), QStringLiteral(SOLVANE_OTHER_LIBRARY_PATH));
    try {
        SingBoxBindings::create();
        FAIL() << "expected a missing export";
    } catch (const BindingError& e) {
        EXPECT_NE(std::string(e.what()).find("LibboxSetup"), std::string::npos) << e.what();
    }
}

TEST(SingBoxBindingsTest, ReturnedTextsAreDecodedAndAlwaysReleased) {
    EngineEnvironment environment;
    environment.installLibrary();
    const auto bindings = SingBoxBindings::create();

    // Nothing has failed yet: the last error is an empty text, which still has to be released.
    EXPECT_EQ(SingBoxBindings::fromCString(bindings->getLastError(), *bindings), QString());
    const QString version = SingBoxBindings::fromCString(bindings->getVersion(), *bindings);

    // Unreleased texts would keep at least 32 heap bytes each: 40000 of them more than a megabyte.
    const auto before = mallinfo2().uordblks;
    // Each round fetches two texts, 40000 in all. At 32 bytes each a leak would come to 1280000
    // bytes, almost five times the 262144 allowed below, which leaves room for unrelated heap use.
    for (int i = 0; i < 20000; ++i) {
        SingBoxBindings::fromCString(bindings->getLastError(), *bindings);
        ASSERT_EQ(SingBoxBindings::fromCString(bindings->getVersion(), *bindings), version);
    }
    const auto after = mallinfo2().uordblks;
    // The counters are unsigned, so a heap that has shrunk is taken as 0 instead of wrapping round
    // to a huge difference.
    EXPECT_LT(after > before ? after - before : 0, 256u * 1024u);

    // A null pointer is an error, unlike the empty text above, which is a valid answer.
    EXPECT_THROW(SingBoxBindings::fromCString(nullptr, *bindings), BindingError);
}

} // namespace
