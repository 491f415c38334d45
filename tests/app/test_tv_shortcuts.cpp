// TvShortcuts around real Qt Quick controls: arrows move the focus to the nearest control in that direction,
// Enter presses the focused button, nothing moves with Ctrl held, and a text field keeps Left and Right.
#include "widgets/focus_navigation.h"
#include "window_driver.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using solvane::app::FocusNavigation;

namespace {

// Loads a small screen with three buttons and a text field inside TvShortcuts, sends keys to its
// window and reads which control then has the focus. FocusNavigation must be a context property
// before the screen is created. The test is one chain of moves, so each expectation depends on
// where the key before it left the focus.
const char* kScreen = R"(
import QtQuick
import QtQuick.Controls
import "qrc:/qml"

ApplicationWindow {
    width: 400
    height: 400
    visible: true
    property int presses: 0
    TvShortcuts {
        anchors.fill: parent
        Button { objectName: "topLeft"; x: 20; y: 20; text: "a"; focus: true; onClicked: presses++ }
        Button { objectName: "topRight"; x: 250; y: 20; text: "b" }
        TextField { objectName: "field"; x: 20; y: 150; width: 200; text: "hello" }
        Button { objectName: "bottom"; x: 250; y: 300; text: "c" }
    }
}
)";

class TvShortcutsTest : public testing::Test {
protected:
    void SetUp() override {
        engine.rootContext()->setContextProperty(QStringLiteral("focusNavigation"), &navigation);
        QQmlComponent component(&engine);
        component.setData(kScreen, QUrl(QStringLiteral("qrc:/test/Screen.qml")));
        // The caller owns what create() returns, so root holds it. A load error gives null, and
        // the assert prints the reason.
        root.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        // Exposure is enough where the window is not activated in time; the test itself then waits
        // for the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()) || QTest::qWaitForWindowExposed(root.get()));
        root->requestActivate();
    }

    QQuickItem* item(const char* name) {
        return solvane::test::findShownItem(root->contentItem(), QString::fromLatin1(name));
    }
    QString focused() {
        // The focus may be on an unnamed inner item, so this climbs to the nearest named ancestor.
        QQuickItem* active = root->activeFocusItem();
        while (active && active->objectName().isEmpty())
            active = active->parentItem();
        return active ? active->objectName() : QString();
    }

    // Declared first and so destroyed last: the engine's context points to it, and root goes
    // before the engine.
    FocusNavigation navigation;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> root;
};

} // namespace

TEST_F(TvShortcutsTest, ArrowsMoveBetweenControlsAndEnterPresses) {
    ASSERT_TRUE(QTest::qWaitFor([this] { return focused() == QStringLiteral("topLeft"); }, 5000));
    QTest::keyClick(root.get(), Qt::Key_Return);
    EXPECT_EQ(root->property("presses").toInt(), 1);
    QTest::keyClick(root.get(), Qt::Key_Right);
    EXPECT_EQ(focused(), QStringLiteral("topRight"));
    QTest::keyClick(root.get(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(focused(), QStringLiteral("topRight"));
    // "bottom" lies straight below at x 250; the field is closer in height but off to the left.
    QTest::keyClick(root.get(), Qt::Key_Down);
    EXPECT_EQ(focused(), QStringLiteral("bottom"));
    QTest::keyClick(root.get(), Qt::Key_Left);
    EXPECT_EQ(focused(), QStringLiteral("field"));
    QTest::keyClick(root.get(), Qt::Key_Up);
    EXPECT_EQ(focused(), QStringLiteral("field")) << "a text field keeps the arrows";
    QTest::keyClick(root.get(), Qt::Key_Left);
    QTest::keyClick(root.get(), Qt::Key_Right);
    EXPECT_EQ(focused(), QStringLiteral("field"));
    QQuickItem* field = item("field");
    ASSERT_NE(field, nullptr);
    // The cursor began at the end of "hello": Left and Right took it to 4 and back to 5.
    EXPECT_EQ(field->property("cursorPosition").toInt(), 5);
    QTest::keyClick(root.get(), Qt::Key_Left);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 4);
}
