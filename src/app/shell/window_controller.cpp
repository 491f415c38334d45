/*
 * Restores the window's geometry, builds the tray objects if asked to, and then watches the
 * window's events for a close request. A close saves the geometry and ends in one of two ways: the
 * window hides, or quitRequested() is emitted, the same signal the tray's menu entry leads to.
 */
#include "shell/window_controller.h"

#include "client_context.h"
#include "connection/connection_controller.h"
#include "shell/tray_icon.h"
#include "shell/tunnel_notices.h"
#include "shell/window_geometry.h"

#include <QEvent>
#include <QQuickWindow>

namespace solvane::app {

WindowController::WindowController(QQuickWindow& window, ClientContext& context, bool withTray,
                                   QObject* parent)
    : QObject(parent), window_(window), context_(context) {
    WindowGeometry::restore(window_, context_.preferences());
    if (withTray) {
        tray_ = std::make_unique<TrayIcon>(context_.connection(), window_);
        connect(tray_.get(), &TrayIcon::quitRequested, this, &WindowController::quitRequested);
        tunnelNotices_ =
            std::make_unique<TunnelNotices>(context_.connection(), window_, context_.preferences(), *tray_);
    }
    window_.installEventFilter(this);
}

WindowController::~WindowController() {
    // A window hidden by eventFilter() had its geometry saved at that moment, so a hidden one is
    // skipped here.
    if (window_.isVisible())
        WindowGeometry::save(window_, context_.preferences());
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    WindowGeometry::save(window_, context_.preferences());
    // Keeps Qt from closing the window itself; returning true below also keeps the event from
    // reaching it.
    event->ignore();
    // The tunnel stays wanted while it is up or being restored: the window goes to the tray then.
    const ConnectionController::State state = context_.connection().state();
    if (tray_ && (state == ConnectionController::State::Connected ||
                  state == ConnectionController::State::Reconnecting)) {
        window_.hide();
        tray_->noteHiddenWhileConnected();
    } else {
        // Without a tray this branch is taken in any state; with one, also while still connecting.
        emit quitRequested();
    }
    return true;
}

} // namespace solvane::app
