/*
 * Moves keyboard focus by position on screen instead of tab order. handleKey first turns away
 * modified keys, then either sends a Space press to the focused item or asks nearest for a target.
 * The search gathers the usable items under the root and scores them by the distance between
 * centres. No state is kept between keys: the starting point is read from the window's active
 * focus item each time.
 */
#include "widgets/focus_navigation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <limits>
#include <optional>

namespace solvane::app {
namespace {

// The keypad modifier is not in this mask, so Enter on the numeric keypad still activates.
constexpr Qt::KeyboardModifiers kBlocking =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

bool isShownAndEnabled(const QQuickItem* item) {
    // opacity() gives only the item's own value, so a faded-out ancestor is found only by walking
    // up the parents.
    for (const QQuickItem* it = item; it; it = it->parentItem())
        if (!it->isVisible() || !it->isEnabled() || it->opacity() <= 0)
            return false;
    return item->width() > 0 && item->height() > 0;
}

void collect(QQuickItem* item, QList<QQuickItem*>& out) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->activeFocusOnTab() && isShownAndEnabled(child))
            out.append(child);
        // Descends even when the child itself was not taken, since a plain container may hold
        // focusable controls.
        collect(child, out);
    }
}

QPointF centre(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

std::optional<FocusNavigation::Direction> directionOf(int key) {
    switch (key) {
    case Qt::Key_Up:
        return FocusNavigation::Direction::Up;
    case Qt::Key_Down:
        return FocusNavigation::Direction::Down;
    case Qt::Key_Left:
        return FocusNavigation::Direction::Left;
    case Qt::Key_Right:
        return FocusNavigation::Direction::Right;
    default:
        return std::nullopt;
    }
}

} // namespace

FocusNavigation::FocusNavigation(QObject* parent) : QObject(parent) {}

bool FocusNavigation::isTextInput(const QQuickItem* item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

QQuickItem* FocusNavigation::nearest(QQuickItem* root, QQuickItem* from, Direction direction) {
    QList<QQuickItem*> candidates;
    collect(root, candidates);
    const QPointF origin = from ? centre(from) : QPointF(0, 0);
    QQuickItem* best = nullptr;
    qreal bestScore = std::numeric_limits<qreal>::max();
    for (QQuickItem* candidate : candidates) {
        // Items that contain the start, or lie inside it, are not neighbours in any direction.
        if (candidate == from || (from && (from->isAncestorOf(candidate) || candidate->isAncestorOf(from))))
            continue;
        // Scene y grows downwards, which is why Up negates it below.
        const QPointF delta = centre(candidate) - origin;
        qreal along = 0;
        qreal across = 0;
        switch (direction) {
        case Direction::Up:
            along = -delta.y(), across = delta.x();
            break;
        case Direction::Down:
            along = delta.y(), across = delta.x();
            break;
        case Direction::Left:
            along = -delta.x(), across = delta.y();
            break;
        case Direction::Right:
            along = delta.x(), across = delta.y();
            break;
        }
        // Drops items behind or level with the start; the one-unit margin absorbs rounding in the
        // centres.
        if (along <= 1)
            continue;
        // Sideways distance costs double, favouring items in line. Going Down from (100,100), a
        // centre at (100,200) scores 100 and beats the closer one at (130,150), which scores 50 +
        // 60 = 110. On a tie the item collected first stays.
        const qreal score = along + 2 * std::abs(across);
        if (score < bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

bool FocusNavigation::activate(QQuickItem* item) {
    if (!item || isTextInput(item))
        return false;
    // Controls press on Space; the same press and release activates buttons, check boxes and switches.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &press);
    QCoreApplication::sendEvent(item, &release);
    // An item that does not handle Space leaves the press ignored, and the key is then reported as
    // unused.
    return press.isAccepted();
}

bool FocusNavigation::handleKey(QQuickItem* root, int key, int modifiers) {
    if (!root || !root->window() || (Qt::KeyboardModifiers(modifiers) & kBlocking))
        return false;
    QQuickItem* focused = root->window()->activeFocusItem();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)
        return activate(focused);
    const auto direction = directionOf(key);
    if (!direction || isTextInput(focused))
        return false;
    // Without a focused item below the root, the search starts at the scene's top left corner.
    QQuickItem* target = nearest(root, root->isAncestorOf(focused) ? focused : nullptr, *direction);
    if (!target)
        return false;
    target->forceActiveFocus(Qt::TabFocusReason);
    return true;
}

} // namespace solvane::app
