/*
 * Puts each link through one check, canOpen(), then records it or hands it to the desktop,
 * depending on the mode.
 */
#include "services/link_opener.h"

#include <QDesktopServices>

namespace solvane::app {

LinkOpener::LinkOpener(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

bool LinkOpener::canOpen(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool LinkOpener::open(const QUrl& url) {
    if (!canOpen(url))
        return false;
    if (mode_ == Mode::Capture) {
        // Capture comes after the check, so refused links are not recorded.
        opened_.append(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace solvane::app
