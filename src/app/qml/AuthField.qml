import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled text field with a leading icon, as the login and register forms show them.
TextField {
    id: field
    property string iconName
    property bool secret: false

    Layout.fillWidth: true
    placeholderText: ""
    echoMode: secret ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    leftPadding: 44
    Accessible.name: placeholderText
    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText

    Icon {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: field.iconName
        tint: "#7C4DFF"
        size: 20
    }
}
