import QtQuick

// What lies over every page: the support chat while it is open, the message dialog and the notices (built when
// the first one shows).
Item {
    Loader {
        anchors.fill: parent
        z: 50
        active: app.chatPage !== null
        sourceComponent: CustomChatPage {
            pageState: app.chatPage
        }
    }

    MessageDialog {
        service: app.dialogs
    }

    OnFirstUse {
        wanted: app.notifier.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        anchors.bottomMargin: 84
        z: 1000
        sourceComponent: SnackBar {
            notifier: app.notifier
        }
    }
}
