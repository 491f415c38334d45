/*
 * Passes plain text to and from QGuiApplication's clipboard, so the application object has to
 * exist before either call.
 */
#include "services/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace solvane::app {

Clipboard::Clipboard(QObject* parent) : QObject(parent) {}

void Clipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString Clipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

} // namespace solvane::app
