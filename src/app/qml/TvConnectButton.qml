import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

AbstractButton {
    id: button
    property bool isConnected: false
    property bool isBusy: false
    property string label: "00:00"
    property string busyText: ""

    implicitWidth: 140
    implicitHeight: 140
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: isBusy ? busyText : (isConnected ? qsTr("断开连接 %1").arg(label) : qsTr("连接"))

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.margins: -6
            radius: width / 2
            color: "#10000000"
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "#FFFFFF"
            border.color: button.visualFocus ? "#7E3FF2" : "#EEEAF6"
            border.width: button.visualFocus ? 3 : 1
        }
    }

    contentItem: Item {
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 6
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                visible: button.isBusy
                running: visible
            }
            Icon {
                Layout.alignment: Qt.AlignHCenter
                visible: !button.isBusy
                name: "power_settings_new"
                tint: button.isConnected ? "#7E3FF2" : "#9E9E9E"
                size: 48
            }
            Label {
                objectName: "connectLabel"
                Layout.alignment: Qt.AlignHCenter
                text: button.isBusy ? button.busyText : button.label
                font.pixelSize: 15
                color: "#424242"
            }
        }
    }
}
