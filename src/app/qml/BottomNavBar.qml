import QtQuick
import QtQuick.Layouts

Rectangle {
    id: bar
    property int currentIndex: 1
    signal tapped(int index)

    objectName: "bottomNavBar"
    implicitHeight: 64
    color: "#FFFFFF"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: "#EEEEEE"
    }

    RowLayout {
        anchors.fill: parent
        Repeater {
            model: [
                { icon: "person_outline", label: qsTr("账户") },
                { icon: "home", label: qsTr("首页") },
                { icon: "share", label: qsTr("推广中心") }
            ]
            delegate: NavIcon {
                required property var modelData
                required property int index
                objectName: "navIcon" + index
                Layout.fillWidth: true
                Layout.fillHeight: true
                iconName: modelData.icon
                label: modelData.label
                selected: bar.currentIndex === index
                onClicked: bar.tapped(index)
            }
        }
    }
}
