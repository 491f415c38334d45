#pragma once

// Driving the real window from tests and tools: finding shown items by objectName, clicking and typing
// through real input events, and collecting QML warnings.

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace solvane::test {

// Collects every warning that names a QML file or comes from the QML engine while it lives.
class QmlWarnings {
public:
    QmlWarnings() {
        instance_ = this;
        previous_ = qInstallMessageHandler(&QmlWarnings::handle);
    }
    ~QmlWarnings() {
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;

    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (instance_ && type != QtDebugMsg && type != QtInfoMsg) {
            const QString category = QString::fromUtf8(context.category ? context.category : "");
            if (text.contains(QStringLiteral("qrc:/")) || category.startsWith(QStringLiteral("qml")) ||
                category.startsWith(QStringLiteral("js"))) {
                QMutexLocker lock(&instance_->mutex_);
                instance_->lines_.append(text);
            }
        }
        if (instance_ && instance_->previous_)
            instance_->previous_(type, context, text);
    }

    static inline QmlWarnings* instance_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};

// The first shown item named `name` under `root`, depth first.
inline QQuickItem* findShownItem(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findShownItem(child, name))
            return found;
    }
    return nullptr;
}

class WindowDriver {
public:
    explicit WindowDriver(QQuickWindow* window, int patienceMs) : window_(window), patienceMs_(patienceMs) {}

    // Waits until the item is shown; null when it never is.
    QQuickItem* item(const QString& name) const {
        QQuickItem* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (found = findShownItem(window_->contentItem(), name)) != nullptr; }, patienceMs_);
        return shown ? found : nullptr;
    }

    // Waits until no item of that name is shown (a closing popup has finished its exit transition).
    bool gone(const QString& name) const {
        return QTest::qWaitFor([&] { return findShownItem(window_->contentItem(), name) == nullptr; },
                               patienceMs_);
    }

    bool click(const QString& name) const {
        QQuickItem* target = item(name);
        if (!target)
            return false;
        // Layouts move items when they are polished before the next frame (a header shown again pushes the
        // page below it down): until then another item may lie where the target will be.
        if (!QQuickTest::qWaitForPolish(window_, patienceMs_))
            return false;
        // A popup lays out its content after it has become visible: click once the item has settled.
        auto centre = [target] {
            return target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        };
        QPointF last = centre();
        const bool settled = QTest::qWaitFor(
            [&] {
                QTest::qWait(50);
                const QPointF now = centre();
                const bool same = now == last && target->width() > 0 && target->height() > 0;
                last = now;
                return same;
            },
            patienceMs_);
        if (!settled)
            return false;
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, last.toPoint());
        return true;
    }

    // The popup of that name while its frame is shown in the window's overlay: from opening until its exit
    // transition has ended (until then a modal popup takes the clicks meant for the window below it).
    QObject* shownPopup(const QString& name) const {
        for (QQuickItem* layer : window_->contentItem()->childItems())
            for (QQuickItem* frame : layer->childItems())
                if (frame->isVisible() && frame->parent() && frame->parent()->objectName() == name)
                    return frame->parent();
        return nullptr;
    }

    bool popupClosed(const QString& name) const {
        return QTest::qWaitFor([&] { return shownPopup(name) == nullptr; }, patienceMs_);
    }

    bool type(const QString& name, const QString& text) const {
        if (!click(name))
            return false;
        QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window_, Qt::Key_Backspace);
        // One key press per character, carrying the character as its text (also for Chinese).
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(window_, &press);
            QCoreApplication::sendEvent(window_, &release);
        }
        return true;
    }

    // The objectNames of the items the Tab key visits from the current focus, in order, until the focus comes
    // back round to an item it visited (at most `limit` presses).
    QStringList tabOrder(int limit = 60) const {
        QStringList names;
        for (const QQuickItem* focused : tabWalk(limit))
            names.append(focused->objectName());
        return names;
    }

    // The items themselves, in the same walk.
    QList<QQuickItem*> tabWalk(int limit = 60) const {
        QList<QQuickItem*> visited;
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(window_, Qt::Key_Tab);
            QQuickItem* focused = window_->activeFocusItem();
            if (!focused || visited.contains(focused))
                break;
            visited.append(focused);
        }
        return visited;
    }

    // The objectName of the item with the keyboard focus (empty when none has it).
    QString focusedName() const {
        const QQuickItem* focused = window_->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }

    // The name assistive technology reads for the item; empty when it has none.
    QString accessibleName(const QString& name) const {
        QQuickItem* target = item(name);
        QAccessibleInterface* accessible = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }

    // What assistive technology reads besides the name; empty when there is nothing.
    QString accessibleDescription(const QString& name) const {
        QQuickItem* target = item(name);
        QAccessibleInterface* accessible = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
        return accessible ? accessible->text(QAccessible::Description) : QString();
    }

    QString text(const QString& name) const {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString() : QString();
    }

private:
    QQuickWindow* window_;
    int patienceMs_;
};

} // namespace solvane::test
