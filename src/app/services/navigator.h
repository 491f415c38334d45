#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace solvane::app {

// The app's four locations. Navigation always replaces the current location; nothing is stacked on the
// splash. Full-screen pages over a location (the location chooser) belong to the screen that opens them.
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QVariantMap arguments READ arguments NOTIFY locationChanged)

public:
    static QString splash() { return QStringLiteral("/splash"); }
    static QString login() { return QStringLiteral("/auth/login"); }
    static QString registration() { return QStringLiteral("/auth/register"); }
    static QString home() { return QStringLiteral("/home"); }
    static const QStringList& routes();

    explicit Navigator(QObject* parent = nullptr);

    const QString& location() const { return location_; }
    const QVariantMap& arguments() const { return arguments_; }
    // Replaces the location; "/" (the platform's default route) means the splash. Unknown paths are refused
    // with a log line and leave the location as it is. Returns whether the location changed.
    Q_INVOKABLE bool go(const QString& path, const QVariantMap& arguments = {});

signals:
    void locationChanged();

private:
    QString location_;
    QVariantMap arguments_;
};

} // namespace solvane::app
