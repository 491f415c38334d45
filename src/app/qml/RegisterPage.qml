import QtQuick
import QtQuick.Controls

// The registration route; its form comes with the account screens.
Rectangle {
    property var pageState

    objectName: "registerPage"
    color: "#FFFFFF"

    Button {
        anchors.centerIn: parent
        text: "返回登录"
        flat: true
        Accessible.name: text
        onClicked: app.navigator.go("/auth/login")
    }
}
