#pragma once

#include <QObject>
#include <QPointF>

class QQuickItem;

namespace solvane::app {

// What TvShortcuts does with a key: arrows move the focus to the nearest focusable control in that direction
// (never out of a text field), Enter and Select activate the focused control. Keys pressed with Ctrl, Shift,
// Alt or Meta are left alone.
class FocusNavigation : public QObject {
    Q_OBJECT

public:
    enum class Direction { Up, Down, Left, Right };

    explicit FocusNavigation(QObject* parent = nullptr);

    // Handles `key` for the screen under `root`; returns whether it was used.
    Q_INVOKABLE bool handleKey(QQuickItem* root, int key, int modifiers);

    // The focusable control under `root` nearest to `from` in `direction`, or null.
    static QQuickItem* nearest(QQuickItem* root, QQuickItem* from, Direction direction);
    static bool isTextInput(const QQuickItem* item);

private:
    static bool activate(QQuickItem* item);
};

} // namespace solvane::app
