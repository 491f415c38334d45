import QtQuick

Rectangle {
    id: page
    property var pageState

    objectName: "splashPage"
    color: "#0C0C0C"

    Text {
        id: title
        objectName: "splashTitle"
        anchors.centerIn: parent
        text: "Solvane VPN"
        color: "#FFFFFF"
        font.pixelSize: 28
        font.bold: true
        scale: 0.6
        Accessible.name: text

        NumberAnimation on scale {
            from: 0.6
            to: 1.0
            duration: 800
            easing.type: Easing.OutBack
        }
    }

    Text {
        objectName: "splashStatus"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 24
        text: page.pageState ? page.pageState.statusText : ""
        textFormat: Text.PlainText
        color: "#BDBDBD"
        font.pixelSize: 12
        maximumLineCount: 4
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        Accessible.name: text
    }
}
