import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The plan purchase dialog over the root shell.
Popup {
    id: dialog
    property var dialogState

    objectName: "premiumDialog"
    parent: Overlay.overlay
    modal: true
    focus: true
    onDialogStateChanged: dialogState ? open() : close()
    Component.onCompleted: if (dialogState) open()
    // A tap on the dimmed window around it closes it, as Escape does.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(520, parent.width - 24) : 0
    height: parent ? Math.min(content.implicitHeight + 24, parent.height * 0.9, parent.height - 48) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 12
    onClosed: if (dialogState) dialogState.close()
    onOpened: dayPillFocus.start()

    PopupFocus {
        popup: dialog
    }

    // The day pill takes the keyboard focus after the first frame.
    Timer {
        id: dayPillFocus
        interval: 0
        onTriggered: if (pills.count > 0) pills.itemAt(0).forceActiveFocus()
    }

    Overlay.modal: Rectangle {
        objectName: "premiumBarrier"
        color: Qt.rgba(0, 0, 0, 0.38)
    }

    background: Rectangle {
        radius: 28
        color: "#FFFFFF"
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 8

        ToolButton {
            objectName: "premiumClose"
            Layout.alignment: Qt.AlignRight
            icon.source: "image://icon/close/424242"
            icon.color: "#424242"
            Accessible.name: qsTr("关闭")
            onClicked: dialog.dialogState.close()
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body.implicitHeight
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: body
                width: parent.width
                spacing: 12

                FeatureLine {
                    iconName: "devices"
                    title: qsTr("One account, multiple devices")
                    subtitle: qsTr("同一账号支持多设备同时登陆使用")
                }
                FeatureLine {
                    iconName: "bolt"
                    title: qsTr("Super fast connections")
                    subtitle: qsTr("支持4k视频流畅播放")
                }

                Repeater {
                    id: pills
                    model: dialog.dialogState ? dialog.dialogState.pills : []
                    delegate: ItemDelegate {
                        id: pill
                        required property var modelData
                        required property int index
                        readonly property bool selected: !!dialog.dialogState && dialog.dialogState.selectedPlan === index
                        objectName: "planPill" + index
                        focusPolicy: Qt.StrongFocus
                        Layout.fillWidth: true
                        implicitHeight: 56
                        Accessible.name: modelData.title + " " + modelData.price
                        onClicked: dialog.dialogState.selectedPlan = index
                        background: Rectangle {
                            radius: 16
                            border.width: pill.visualFocus ? 2 : 1
                            border.color: pill.visualFocus ? "#3E8DF1" : (pill.selected ? "transparent" : "#E0E0E0")
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: pill.selected ? "#7C4DFF" : "#FFFFFF" }
                                GradientStop { position: 1; color: pill.selected ? "#3E8DF1" : "#FFFFFF" }
                            }
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Label {
                                text: pill.modelData.title
                                font.pixelSize: 16
                                font.bold: true
                                color: pill.selected ? "#FFFFFF" : "#1F1F1F"
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "planPrice" + pill.index
                                text: pill.modelData.price
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.bold: true
                                color: pill.selected ? "#FFFFFF" : "#7E3FF2"
                            }
                            Icon {
                                visible: pill.selected
                                name: "check_circle"
                                tint: "#FFFFFF"
                                size: 20
                            }
                        }
                    }
                }

                Label {
                    objectName: "noPaymentMethods"
                    visible: dialog.dialogState ? dialog.dialogState.methods.length === 0 : false
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("暂无可用支付方式")
                    color: "#9E9E9E"
                }

                Flow {
                    id: methodRow
                    Layout.fillWidth: true
                    spacing: 10
                    readonly property bool narrow: dialog.parent ? dialog.parent.width < 360 : false
                    Repeater {
                        model: dialog.dialogState ? dialog.dialogState.methods : []
                        delegate: Button {
                            id: method
                            required property var modelData
                            required property int index
                            readonly property bool usable: !!dialog.dialogState && !dialog.dialogState.paying
                            objectName: "payButton" + index
                            width: methodRow.narrow ? methodRow.width : Math.max(100, (methodRow.width - 20) / 3)
                            height: 44
                            opacity: usable ? 1 : 0.35
                            Accessible.name: modelData.name
                            onClicked: if (usable) dialog.dialogState.pay(index)
                            background: Rectangle {
                                radius: 12
                                color: method.modelData.color
                                border.width: method.visualFocus ? 2 : 0
                                border.color: "#1F1F1F"
                            }
                            contentItem: RowLayout {
                                spacing: 6
                                Icon {
                                    name: "brand_" + method.modelData.icon
                                    tint: "#FFFFFF"
                                    size: 18
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: method.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: method.usable ? "#FFFFFF" : "#80FFFFFF"
                                    font.bold: true
                                }
                            }
                        }
                    }
                }

                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("24小时退款保障")
                    color: "#9E9E9E"
                    font.pixelSize: 12
                }
            }
        }
    }
}
