import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled text field with a leading icon, as the login and register forms show them. The label sits in
// the field like a hint while it is empty and unfocused, and floats above the text otherwise, so a filled
// field still says what it holds.
TextField {
    id: field
    property string label
    property string iconName
    property bool secret: false
    readonly property bool labelFloats: activeFocus || length > 0 || preeditText.length > 0

    Layout.fillWidth: true
    echoMode: secret ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    leftPadding: 44
    topPadding: 26
    bottomPadding: 12
    Accessible.name: label
    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText

    Label {
        objectName: field.objectName + "Label"
        x: field.leftPadding
        y: field.labelFloats ? 4 : field.topPadding + (field.height - field.topPadding - field.bottomPadding
                                                        - height) / 2
        width: field.width - field.leftPadding - field.rightPadding
        text: field.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: field.labelFloats ? 12 : field.font.pixelSize
        color: field.activeFocus ? "#7C4DFF" : "#757575"
        Accessible.ignored: true
        Behavior on y {
            NumberAnimation {
                duration: 100
            }
        }
    }

    Icon {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: field.iconName
        tint: "#7C4DFF"
        size: 20
    }
}
