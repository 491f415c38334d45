import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A switch of the account page: shows `isOn` and reports the user's change, then follows `isOn` again (so a change
// the page state refuses flips back).
Switch {
    id: control
    property bool isOn
    signal switched(bool value)

    checked: isOn
    Material.accent: "#7E3FF2"
    onToggled: {
        control.switched(control.checked)
        control.checked = Qt.binding(() => control.isOn)
    }
}
