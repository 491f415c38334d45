import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

TvShortcuts {
    id: page
    property var pageState

    objectName: "loginPage"

    Rectangle {
        anchors.fill: parent
        color: "#FFFFFF"
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "SolvaneVPN"
            font.family: "Orbitron"
            font.pixelSize: 26
            font.bold: true
            Accessible.name: "SolvaneVPN"
        }

        TextField {
            id: email
            objectName: "loginEmail"
            Layout.fillWidth: true
            placeholderText: "邮箱"
            text: page.pageState ? page.pageState.username : ""
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            focus: true
            Accessible.name: "邮箱"
            onTextEdited: page.pageState.username = text
        }

        TextField {
            id: password
            objectName: "loginPassword"
            Layout.fillWidth: true
            placeholderText: "密码"
            echoMode: TextInput.Password
            Accessible.name: "密码"
            onTextEdited: page.pageState.password = text
            onAccepted: page.pageState.submit()
        }

        Button {
            objectName: "loginButton"
            Layout.fillWidth: true
            text: page.pageState && page.pageState.busy ? "登录中..." : "登录"
            enabled: page.pageState ? !page.pageState.busy : false
            highlighted: true
            Accessible.name: "登录"
            onClicked: page.pageState.submit()
        }
    }
}
