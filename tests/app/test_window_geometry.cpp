// The window's remembered geometry: saved and restored, and a stored value that is too small, malformed or
// off every screen gives the default portrait size instead.
#include "infra/preference_store.h"
#include "shell/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

using solvane::PreferenceStore;
using solvane::app::WindowGeometry;

// Passes QWindow geometry through a PreferenceStore on a temporary file in three stages: an empty
// store gives the default size, a saved rectangle comes back exactly, and bad stored values fall
// back to the default.
TEST(WindowGeometry, RestoresWhatWasSavedAndFallsBackToTheDefault) {
    QTemporaryDir folder;
    PreferenceStore preferences(folder.filePath(QStringLiteral("prefs.ini")));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    QWindow fresh;
    WindowGeometry::restore(fresh, preferences);
    EXPECT_EQ(fresh.size(), WindowGeometry::kDefaultSize);
    EXPECT_EQ(fresh.minimumSize(), WindowGeometry::kMinimumSize);

    QWindow moved;
    // Placed relative to the screen's available area, so it is on screen wherever that area
    // begins.
    const QRect chosen(screen.x() + 10, screen.y() + 20, 500, 800);
    moved.setGeometry(chosen);
    WindowGeometry::save(moved, preferences);
    QWindow again;
    WindowGeometry::restore(again, preferences);
    EXPECT_EQ(again.geometry(), chosen);

    for (const char* stored : {"1,2,100,100", "not,a,rect", "1,2,3", "-90000,-90000,500,800", ""}) {
        // Writes the stored key directly, as x, y, width, height. The fourth value has a good
        // size, so only its position can rule it out.
        preferences.setString(QStringLiteral("window_geometry"), QString::fromLatin1(stored));
        QWindow window;
        WindowGeometry::restore(window, preferences);
        EXPECT_EQ(window.size(), WindowGeometry::kDefaultSize) << stored;
    }
}
