import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Flickable {
    id: page
    property var pageState

    objectName: "homePage"
    contentWidth: width
    contentHeight: column.implicitHeight + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        x: 20
        y: 8
        width: page.width - 40
        spacing: 16

        ItemDelegate {
            id: card
            objectName: "locationCard"
            focusPolicy: Qt.StrongFocus
            Layout.fillWidth: true
            implicitHeight: 76
            Accessible.name: qsTr("选择位置：%1").arg(page.pageState ? page.pageState.locationName : "")
            onClicked: page.pageState.openLocation()

            background: Rectangle {
                radius: 16
                color: "#FFFFFF"
                border.color: card.visualFocus ? "#7E3FF2" : "#ECE8F5"
                border.width: card.visualFocus ? 2 : 1
            }

            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    radius: 12
                    color: "#F1ECFE"
                    Icon {
                        anchors.centerIn: parent
                        visible: page.pageState ? page.pageState.locationIsSmart : false
                        name: "auto_awesome"
                        tint: "#7E3FF2"
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: page.pageState ? !page.pageState.locationIsSmart : false
                        text: page.pageState ? page.pageState.locationFlag : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.bold: true
                        color: "#4A2DB0"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "locationName"
                        Layout.fillWidth: true
                        text: page.pageState ? page.pageState.locationName : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "locationLastCheck"
                        Layout.fillWidth: true
                        text: page.pageState ? page.pageState.lastCheckText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#9E9E9E"
                        elide: Text.ElideRight
                    }
                }
                Icon {
                    name: "signal_cellular_alt"
                    tint: "#4CAF50"
                    size: 20
                }
                Icon {
                    name: "chevron_right"
                    tint: "#9E9E9E"
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Icon {
                name: "arrow_downward"
                tint: "#7E3FF2"
                size: 20
            }
            Label {
                objectName: "downloadRate"
                text: page.pageState ? page.pageState.downloadText : "--/s"
                font.pixelSize: 15
                Accessible.name: qsTr("下载 %1").arg(text)
            }
            Item {
                Layout.fillWidth: true
            }
            Icon {
                name: "arrow_upward"
                tint: "#4CAF50"
                size: 20
            }
            Label {
                objectName: "uploadRate"
                text: page.pageState ? page.pageState.uploadText : "--/s"
                font.pixelSize: 15
                Accessible.name: qsTr("上传 %1").arg(text)
            }
        }

        Image {
            objectName: "worldMap"
            Layout.fillWidth: true
            Layout.preferredHeight: 240
            source: "qrc:/assets/world_map.svg"
            // Drawn at the width shown (in steps, so that resizing redraws it seldom), not at its full size.
            sourceSize.width: Math.ceil(Math.max(width, 1) / 64) * 64
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            Accessible.ignored: true
        }

        TvConnectButton {
            objectName: "connectButton"
            Layout.alignment: Qt.AlignHCenter
            isConnected: page.pageState ? page.pageState.isConnected : false
            isBusy: page.pageState ? page.pageState.isBusy : false
            label: page.pageState ? page.pageState.connectLabel : "00:00"
            busyText: page.pageState ? page.pageState.busyText : ""
            onClicked: page.pageState.connectPressed()
        }
    }
}
