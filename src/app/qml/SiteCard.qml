import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One site: round avatar with its icon, name, address, category and status chips, and "打开".
Rectangle {
    id: card
    required property var modelData
    signal openRequested(string url)

    objectName: "siteCard_" + modelData.name
    implicitHeight: row.implicitHeight + 24
    radius: 16
    color: "#FFFFFF"
    border.color: "#ECE8F5"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            color: "#F1ECFE"
            Icon {
                anchors.centerIn: parent
                name: card.modelData.icon
                tint: "#7E3FF2"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: card.modelData.name
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: "#1F1F1F"
            }
            Label {
                Layout.fillWidth: true
                text: card.modelData.url
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: "#9E9E9E"
            }
            RowLayout {
                spacing: 6
                Rectangle {
                    implicitWidth: tag.implicitWidth + 16
                    implicitHeight: 22
                    radius: 11
                    color: "#EFE8FF"
                    Label {
                        id: tag
                        anchors.centerIn: parent
                        text: card.modelData.category
                        font.pixelSize: 11
                        color: "#7E3FF2"
                    }
                }
                Rectangle {
                    implicitWidth: status.implicitWidth + 32
                    implicitHeight: 22
                    radius: 11
                    color: "#E8F5E9"
                    RowLayout {
                        anchors.centerIn: parent
                        spacing: 2
                        Icon {
                            name: "check_circle"
                            tint: "#2E7D32"
                            size: 14
                        }
                        Label {
                            id: status
                            text: qsTr("稳定")
                            font.pixelSize: 11
                            color: "#2E7D32"
                        }
                    }
                }
            }
        }
        Button {
            objectName: "openSite_" + card.modelData.name
            flat: true
            text: qsTr("打开")
            Material.foreground: "#7E3FF2"
            Accessible.name: qsTr("打开 %1").arg(card.modelData.name)
            onClicked: card.openRequested(card.modelData.url)
        }
    }
}
