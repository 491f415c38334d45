import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One row of the account page: icon, title, optional subtitle and an optional trailing control; the whole
// row reacts to a tap when `tappable`.
ItemDelegate {
    id: row
    property string iconName
    property string title
    property string subtitle
    property bool tappable: false
    default property alias trailing: trailingHolder.data

    Layout.fillWidth: true
    // Two lines of subtitle (a longer language's) make the row taller.
    implicitHeight: Math.max(64, implicitContentHeight + topPadding + bottomPadding)
    hoverEnabled: tappable
    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: title
    background: Rectangle {
        color: row.tappable && (row.down || row.visualFocus) ? "#F3EEFE" : "transparent"
        radius: 8
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: "#EEEEEE"
        }
    }
    contentItem: RowLayout {
        spacing: 14
        Icon {
            name: row.iconName
            tint: "#7E3FF2"
            size: 24
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: row.objectName + "Title"
                text: row.title
                font.pixelSize: 14
                font.weight: Font.Medium
                color: "#1F1F1F"
            }
            Label {
                objectName: row.objectName + "Subtitle"
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: "#757575"
            }
        }
        Row {
            id: trailingHolder
        }
    }
}
