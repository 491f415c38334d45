import QtQuick

// What lies over every page: the support chat, the current message dialog and the current notice.
Item {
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
