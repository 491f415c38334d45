import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "服务条款" · "隐私协议"
RowLayout {
    signal terms()
    signal privacy()
    spacing: 2

    LinkButton {
        objectName: "termsButton"
        text: qsTr("服务条款")
        onClicked: parent.terms()
    }
    Label {
        text: "·"
        color: "#9E9E9E"
    }
    LinkButton {
        objectName: "privacyButton"
        text: qsTr("隐私协议")
        onClicked: parent.privacy()
    }
}
