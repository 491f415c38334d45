/*
 * Holds the current location with its arguments and replaces both once the path is found in the
 * fixed route list.
 */
#include "services/navigator.h"

#include "infra/log.h"

namespace solvane::app {

const QStringList& Navigator::routes() {
    static const QStringList all{splash(), login(), registration(), home()};
    return all;
}

Navigator::Navigator(QObject* parent) : QObject(parent), location_(splash()) {}

bool Navigator::go(const QString& path, const QVariantMap& arguments) {
    const QString target = path == QLatin1String("/") ? splash() : path;
    if (!routes().contains(target)) {
        log(QStringLiteral("Navigator"), QStringLiteral("no route for %1").arg(path));
        return false;
    }
    // Both members change before their shared signal, so its slots read a matching pair.
    location_ = target;
    arguments_ = arguments;
    emit locationChanged();
    return true;
}

} // namespace solvane::app
