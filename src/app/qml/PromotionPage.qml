import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The promotion centre: referral figures, the invite code with its copy button, and the commission notes.
Item {
    id: page
    property var pageState

    objectName: "promotionPage"

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 20
            y: 12
            width: parent.width - 40
            spacing: 14

            Label {
                text: qsTr("推广中心")
                font.pixelSize: 22
                font.bold: true
                color: "#1F1F1F"
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 14
                rowSpacing: 14
                Repeater {
                    model: page.pageState ? page.pageState.stats : []
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: "statTile" + index
                        Layout.fillWidth: true
                        Layout.preferredWidth: (column.width - 14) / 2
                        implicitHeight: 76
                        radius: 14
                        color: "#FFFFFF"
                        border.color: "#E6E6E6"
                        ColumnLayout {
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 4
                            Label {
                                text: modelData.title
                                font.pixelSize: 12
                                color: "#757575"
                            }
                            Label {
                                objectName: "statValue" + index
                                text: modelData.value
                                textFormat: Text.PlainText
                                font.pixelSize: 18
                                font.bold: true
                                color: "#1F1F1F"
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: inviteColumn.implicitHeight + 32
                radius: 16
                color: "#101828"
                ColumnLayout {
                    id: inviteColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 6
                    Label {
                        text: qsTr("我的邀请码")
                        font.pixelSize: 13
                        color: "#D0D5DD"
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "inviteCode"
                            Layout.fillWidth: true
                            text: page.pageState ? page.pageState.codeText : "--"
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 22
                            font.bold: true
                            font.letterSpacing: 1.5
                            color: "#FFFFFF"
                        }
                        Button {
                            objectName: "copyInviteButton"
                            flat: true
                            text: qsTr("复制邀请码")
                            Accessible.name: text
                            contentItem: Label {
                                text: qsTr("复制邀请码")
                                color: "#FFFFFF"
                                font.bold: true
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: page.pageState.copyInviteCode()
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: notes.implicitHeight + 32
                radius: 16
                color: "#FFFFFF"
                border.color: "#E6E6E6"
                ColumnLayout {
                    id: notes
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    Label {
                        text: qsTr("佣金说明")
                        font.pixelSize: 16
                        font.bold: true
                        color: "#1F1F1F"
                    }
                    Repeater {
                        model: page.pageState ? page.pageState.notes : []
                        delegate: RowLayout {
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: 10
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 7
                                width: 6
                                height: 6
                                radius: 3
                                color: "#7E3FF2"
                            }
                            Label {
                                Layout.fillWidth: true
                                text: modelData
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: "#616161"
                            }
                        }
                    }
                }
            }
        }
    }
}
