import QtQuick
import QtQuick.Controls

// The current notice of the notifier, at the bottom of the window. It never grows past kMaxLines lines: a
// longer text ends in an ellipsis (peer texts are cut before they get here; this bounds our own).
Rectangle {
    id: bar
    required property var notifier

    readonly property int kMaxLines: 8

    objectName: "snackBar"
    visible: notifier.visible
    height: label.implicitHeight + 28
    radius: 6
    color: notifier.color
    z: 1000

    Accessible.role: Accessible.AlertMessage
    Accessible.name: notifier.text

    Label {
        id: label
        objectName: "snackBarText"
        anchors.fill: parent
        anchors.margins: 14
        text: bar.notifier.text
        textFormat: Text.PlainText
        color: "#FFFFFF"
        wrapMode: Text.Wrap
        maximumLineCount: bar.kMaxLines
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 14
    }
}
