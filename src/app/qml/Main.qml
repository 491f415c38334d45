import QtQuick

// The window holds the current page; the splash needs nothing beyond Qt Quick, so its first frame does not
// wait for the controls style. The theme's colours come from qtquickcontrols2.conf.
Window {
    id: window
    objectName: "mainWindow"
    title: app.title
    width: 420
    height: 780
    minimumWidth: 360
    minimumHeight: 640
    visible: false
    color: "#FFFFFF"

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        focus: true
        source: app.pageKind ? "qrc:/qml/" + app.pageKind + ".qml" : ""
        onLoaded: item.pageState = app.page
    }

    // The support chat, the message dialog and the notices: built in the background once the first frame is
    // on screen, so that the page after the splash (most often the login page) does not wait for them.
    Loader {
        id: overlays
        objectName: "windowOverlays"
        anchors.fill: parent
        active: false
        asynchronous: true
        source: "qrc:/qml/WindowOverlays.qml"
    }

    Connections {
        target: window
        enabled: !overlays.active
        // Not within the signal: the frame's own work ends first.
        function onFrameSwapped() {
            Qt.callLater(() => overlays.active = true)
        }
    }
}
