import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material

// The edge optimisation's progress, over the shell; not dismissible while the run goes on.
Popup {
    id: popup
    property var dialogState: null

    objectName: "optimizationDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 340)
    modal: true
    focus: true
    visible: dialogState !== null
    closePolicy: Popup.NoAutoClose
    padding: 24

    PopupFocus {
        popup: popup
    }

    background: Rectangle {
        radius: 20
        color: "#FFFFFF"
    }

    contentItem: FocusScope {
        implicitHeight: body.implicitHeight
        focus: true
        Keys.onEscapePressed: popup.dialogState.back()
        Keys.onBackPressed: popup.dialogState.back()

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                radius: 32
                color: {
                    const icon = popup.dialogState ? popup.dialogState.icon : "spinner"
                    return icon === "check" ? "#E8F5E9" : (icon === "error" ? "#FFEBEE" : "#F1ECFE")
                }
                Icon {
                    anchors.centerIn: parent
                    visible: popup.dialogState ? popup.dialogState.icon !== "spinner" : false
                    name: popup.dialogState && popup.dialogState.icon === "check" ? "check_circle" : "error"
                    tint: popup.dialogState && popup.dialogState.icon === "check" ? "#4CAF50" : "#F44336"
                    size: 40
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 44
                    height: 44
                    visible: popup.dialogState ? popup.dialogState.icon === "spinner" : false
                    running: visible
                }
            }

            Label {
                objectName: "optimizationTitle"
                Layout.alignment: Qt.AlignHCenter
                text: popup.dialogState ? popup.dialogState.title : ""
                font.pixelSize: 18
                font.bold: true
            }

            ProgressBar {
                Layout.fillWidth: true
                visible: popup.dialogState ? popup.dialogState.showsBar : false
                value: popup.dialogState ? popup.dialogState.barValue : 0
                Material.accent: popup.dialogState && popup.dialogState.isCompleted ? "#4CAF50" : "#7E3FF2"
            }
            Label {
                objectName: "optimizationPercent"
                Layout.alignment: Qt.AlignHCenter
                visible: popup.dialogState ? popup.dialogState.showsBar : false
                text: popup.dialogState ? popup.dialogState.percentText : ""
                color: "#757575"
                font.pixelSize: 13
            }

            Label {
                objectName: "optimizationMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: popup.dialogState ? popup.dialogState.message : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: popup.dialogState && popup.dialogState.hasError ? "#D32F2F" : "#424242"
                font.pixelSize: 14
            }

            Rectangle {
                Layout.fillWidth: true
                visible: popup.dialogState ? popup.dialogState.showsErrorBox : false
                implicitHeight: errorLabel.implicitHeight + 20
                radius: 10
                color: "#FFEBEE"
                Label {
                    id: errorLabel
                    objectName: "optimizationError"
                    anchors.fill: parent
                    anchors.margins: 10
                    text: popup.dialogState ? popup.dialogState.errorDetail : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#C62828"
                    font.pixelSize: 13
                }
            }

            Rectangle {
                Layout.fillWidth: true
                visible: popup.dialogState ? popup.dialogState.showsHint : false
                implicitHeight: hintRow.implicitHeight + 20
                radius: 10
                color: "#E3F2FD"
                RowLayout {
                    id: hintRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    Icon {
                        Layout.alignment: Qt.AlignTop
                        name: "info"
                        tint: "#1976D2"
                        size: 20
                    }
                    Label {
                        objectName: "optimizationHint"
                        Layout.fillWidth: true
                        text: qsTr("正在为您寻找最佳网络入口\n这可能需要 30-60 秒")
                        wrapMode: Text.Wrap
                        color: "#0D47A1"
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
