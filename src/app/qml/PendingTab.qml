import QtQuick
import QtQuick.Controls

// A tab whose screen comes with the account screens.
Item {
    property alias text: label.text

    Label {
        id: label
        anchors.centerIn: parent
        color: "#9E9E9E"
        font.pixelSize: 16
        Accessible.name: text
    }
}
