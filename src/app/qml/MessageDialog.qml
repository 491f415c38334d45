import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The dialog service's current message dialog.
Dialog {
    id: dialog
    required property var service

    objectName: "messageDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 360)
    modal: true
    focus: true
    visible: service.open
    title: service.title
    closePolicy: service.dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    onClosed: service.dismiss()

    PopupFocus {
        popup: dialog
    }

    // No fade: the style's fade-in could stop part-way when the dialog opened during start-up, leaving it
    // translucent.
    enter: Transition {}
    exit: Transition {}

    background: Rectangle {
        radius: 16
        color: "#FFFFFF"
        border.color: "#E0E0E0"
    }

    // The style's own header paints a square-cornered strip over the rounded background.
    header: Label {
        text: dialog.title
        visible: text.length > 0
        textFormat: Text.PlainText
        elide: Label.ElideRight
        font.bold: true
        font.pixelSize: 17
        padding: 24
        bottomPadding: 0
    }

    // The content item itself, so the dialog gives it its width: a label sized from its parent made a
    // binding loop when the dialog was built in the background already open.
    contentItem: Label {
        objectName: "messageDialogText"
        text: dialog.service.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 16

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            spacing: 8

            Repeater {
                model: dialog.service.buttons
                delegate: Button {
                    required property string modelData
                    required property int index
                    objectName: "messageDialogButton" + index
                    text: modelData
                    flat: index !== dialog.service.primaryButton
                    highlighted: index === dialog.service.primaryButton
                    // The raised style's shadow layer was left behind at its first position when the dialog
                    // opened over another popup (a purple ghost beside the button); a flat fill has none.
                    Material.elevation: 0
                    Accessible.name: modelData
                    onClicked: dialog.service.answer(index)
                }
            }
        }
    }
}
