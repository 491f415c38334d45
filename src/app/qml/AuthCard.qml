import QtQuick
import QtQuick.Layouts

// The white card of the login and register forms: rounded, with a soft shadow, its children in one column.
Item {
    id: card
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 48

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 3
        radius: 18
        color: "#14000000"
    }
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "#FFFFFF"
        border.color: "#EEEAF6"
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10
    }
}
