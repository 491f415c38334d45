import QtQuick

// Wraps a screen so that the arrow keys move the focus between its controls and Enter or Select activates the
// focused one (keys held with Ctrl, Shift, Alt or Meta are left alone).
FocusScope {
    id: root
    default property alias content: holder.data

    focus: true

    Item {
        id: holder
        anchors.fill: parent
    }

    Keys.onPressed: (event) => event.accepted = focusNavigation.handleKey(root, event.key, event.modifiers)
}
