import QtQuick
import QtQuick.Templates as T

// Keyboard focus around a popup that takes the focus while open (`focus: true`, so Tab walks only its own
// controls): the item that held the focus before the popup opened gets it back once the popup has closed,
// instead of the window's root item, which would leave the page behind without a focused control.
QtObject {
    id: keeper
    // Any popup: Popup, Dialog, Menu (the styles derive each from the template).
    required property T.Popup popup
    property Item previous: null

    readonly property Connections connections: Connections {
        target: keeper.popup
        function onAboutToShow() {
            const window = keeper.popup.parent ? keeper.popup.parent.Window.window : null
            keeper.previous = window ? window.activeFocusItem : null
        }
        function onClosed() {
            if (keeper.previous && keeper.previous.visible)
                keeper.previous.forceActiveFocus()
            keeper.previous = null
        }
    }
}
