import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A legal document in a modal bottom sheet: opens at 70 % of the window height and can be dragged by its
// handle between 50 % and 90 %.
Popup {
    id: sheet
    property var sheetState
    property real fraction: 0.7

    objectName: "docSheet"
    parent: Overlay.overlay
    modal: true
    focus: true
    width: parent ? parent.width : 0
    height: parent ? parent.height * fraction : 0
    x: 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    PopupFocus {
        popup: sheet
    }
    Connections {
        target: sheet.sheetState
        function onChanged() {
            if (sheet.sheetState.open)
                sheet.open()
            else
                sheet.close()
        }
    }

    Component.onCompleted: if (sheetState && sheetState.open) open()
    onClosed: {
        if (sheetState)
            sheetState.close()
        fraction = 0.7
    }

    background: Rectangle {
        color: "#FFFFFF"
        radius: 20
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 8
        spacing: 8

        Item {
            objectName: "docSheetHandle"
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 4
                radius: 2
                color: "#BDBDBD"
            }
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real startFraction: 0.7
                onActiveChanged: if (active) startFraction = sheet.fraction
                onTranslationChanged: {
                    const window = sheet.parent ? sheet.parent.height : 1
                    sheet.fraction = Math.max(0.5, Math.min(0.9, startFraction - translation.y / window))
                }
            }
        }

        Label {
            objectName: "docSheetTitle"
            text: sheet.sheetState ? sheet.sheetState.title : ""
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.bold: true
            color: "#1F1F1F"
            Accessible.name: text
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Label {
                objectName: "docSheetText"
                width: scroller.availableWidth
                // The scroll bar lies over the content; keep the text clear of it.
                rightPadding: scroller.ScrollBar.vertical.width + 6
                text: sheet.sheetState ? sheet.sheetState.text : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                lineHeight: 1.5
                color: "#333333"
            }
        }

        Button {
            objectName: "docSheetClose"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: qsTr("关闭")
            Accessible.name: text
            onClicked: sheet.sheetState.close()
        }
    }
}
