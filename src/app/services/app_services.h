#pragma once

namespace solvane::app {

class Clipboard;
class DialogService;
class LinkOpener;
class Navigator;
class Notifier;

// The app-level services a page state may call; owned by the App, which outlives every page.
struct AppServices {
    Navigator& navigator;
    Notifier& notifier;
    DialogService& dialogs;
    LinkOpener& links;
    Clipboard& clipboard;
};

} // namespace solvane::app
