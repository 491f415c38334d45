import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A centred text button with an optional leading icon in the accent purple.
Button {
    property string iconName
    flat: true
    icon.source: iconName.length > 0 ? "image://icon/" + iconName + "/7C4DFF" : ""
    icon.color: "#7C4DFF"
    icon.width: 18
    icon.height: 18
    Material.foreground: "#7C4DFF"
    Accessible.name: text
}
