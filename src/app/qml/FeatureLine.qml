import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// An icon in a tinted rounded square with a bold title and a grey subtitle.
RowLayout {
    id: line
    property string iconName
    property string title
    property string subtitle
    spacing: 12
    Layout.fillWidth: true

    Rectangle {
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        radius: 12
        color: "#F1ECFE"
        Icon {
            anchors.centerIn: parent
            name: line.iconName
            tint: "#7E3FF2"
            size: 22
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            text: line.title
            font.bold: true
            color: "#1F1F1F"
        }
        Label {
            Layout.fillWidth: true
            text: line.subtitle
            color: "#757575"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
