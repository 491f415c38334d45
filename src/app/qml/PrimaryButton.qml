import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The full-width purple button of the login and register forms; a small white spinner while `loading`.
Button {
    id: button
    property bool loading: false

    Layout.fillWidth: true
    Layout.preferredHeight: 50
    enabled: !loading
    highlighted: true
    Material.accent: "#7C4DFF"
    Material.background: "#7C4DFF"
    Material.foreground: "#FFFFFF"
    Accessible.name: text

    contentItem: Item {
        implicitHeight: 24
        Label {
            anchors.centerIn: parent
            visible: !button.loading
            text: button.text
            color: "#FFFFFF"
            font.pixelSize: 16
            font.bold: true
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.loading
            running: button.loading
            width: 24
            height: 24
            Material.accent: "#FFFFFF"
        }
    }
}
