import QtQuick
import QtQuick.Controls

AbstractButton {
    id: button
    property string iconName
    property string label
    property bool selected: false

    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    Accessible.role: Accessible.PageTab

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: 28
            tint: button.selected ? "#7E3FF2" : "#B0B0B0"
        }
    }
    background: Rectangle {
        color: button.visualFocus ? "#EDE7FB" : "transparent"
        radius: 12
    }
}
