import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One node of the location chooser: flag, name, the delay of its last test with the availability dot, the
// favourite star and the selection mark. The model's roles come in as required properties.
ItemDelegate {
    id: row
    required property string name
    required property string flagAsset
    required property string dot
    required property string latencyText
    required property string description
    required property bool selected
    required property bool favourite
    required property int index

    signal chosen(int index)
    signal starToggled(int index)

    objectName: "locationRow" + index
    focusPolicy: Qt.StrongFocus
    implicitHeight: 56
    Accessible.name: name
    Accessible.description: description
    onClicked: chosen(index)

    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        radius: 12
        color: row.selected ? "#F1ECFE" : (row.visualFocus || row.hovered ? "#F7F7F7" : "transparent")
    }
    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 6
            color: "#FFFFFF"
            border.color: "#E0E0E0"
            Image {
                anchors.fill: parent
                anchors.margins: 1
                source: "qrc:/" + row.flagAsset
                sourceSize: Qt.size(64, 64)
                fillMode: Image.PreserveAspectFit
            }
        }
        Label {
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        Label {
            objectName: "latencyText" + row.index
            visible: text.length > 0
            text: row.latencyText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#757575"
            Accessible.ignored: true
        }
        Rectangle {
            objectName: "availabilityDot" + row.index
            property string dot: row.dot
            Layout.preferredWidth: 8
            Layout.preferredHeight: 8
            radius: 4
            color: dot === "ok" ? "#4CAF50" : (dot === "failed" ? "#F44336" : "#BDBDBD")
        }
        ToolButton {
            objectName: "favouriteStar" + row.index
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            focusPolicy: Qt.StrongFocus
            icon.source: "image://icon/" + (row.favourite ? "star/F5A623" : "star_border/9E9E9E")
            icon.color: row.favourite ? "#F5A623" : "#9E9E9E"
            icon.width: 22
            icon.height: 22
            Accessible.name: row.favourite ? qsTr("取消收藏 %1").arg(row.name) : qsTr("收藏 %1").arg(row.name)
            Accessible.checkable: true
            Accessible.checked: row.favourite
            onClicked: {
                row.starToggled(row.index)
                // Pressed from the keyboard, the star keeps the focus as its row moves: the view follows it.
                if (visualFocus)
                    row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)
            }
        }
        Icon {
            name: row.selected ? "check" : "keyboard_arrow_down"
            tint: row.selected ? "#7E3FF2" : "#9E9E9E"
        }
    }
}
