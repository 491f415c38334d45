import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: app.title
    width: 420
    height: 780
    minimumWidth: 360
    minimumHeight: 640
    visible: false
    color: "#FFFFFF"
    Material.theme: Material.Light
    Material.primary: "#6B39F7"
    Material.accent: "#7E3FF2"

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        focus: true
        source: app.pageKind ? "qrc:/qml/" + app.pageKind + ".qml" : ""
        onLoaded: item.pageState = app.page
    }

    CustomChatPage {
        anchors.fill: parent
        visible: pageState !== null
        pageState: app.chatPage
        z: 50
    }

    MessageDialog {
        service: app.dialogs
    }

    SnackBar {
        notifier: app.notifier
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        anchors.bottomMargin: 84
    }
}
