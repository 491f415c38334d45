import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

TvShortcuts {
    id: page
    property var pageState

    objectName: "loginPage"

    Rectangle {
        anchors.fill: parent
        color: "#FFFFFF"
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        spacing: 20

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "SolvaneVPN"
            font.family: "Orbitron"
            font.pixelSize: 32
            font.bold: true
            font.letterSpacing: 1.1
            color: "#1F1F1F"
            Accessible.name: "SolvaneVPN"
        }

        AuthCard {
            Layout.fillWidth: true

            AuthField {
                objectName: "loginUsername"
                label: qsTr("用户名 / 邮箱")
                iconName: "person"
                focus: true
                text: page.pageState ? page.pageState.username : ""
                onTextEdited: page.pageState.username = text
            }
            AuthField {
                objectName: "loginPassword"
                label: qsTr("密码")
                iconName: "lock"
                secret: true
                text: page.pageState ? page.pageState.password : ""
                onTextEdited: page.pageState.password = text
                onAccepted: page.pageState.login()
            }
            PrimaryButton {
                objectName: "loginButton"
                text: qsTr("登录")
                loading: page.pageState ? page.pageState.isLoading : false
                onClicked: page.pageState.login()
            }
            LinkButton {
                objectName: "toRegisterButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("没有账号？去注册")
                onClicked: page.pageState.goRegister()
            }
            LinkButton {
                objectName: "loginSupportButton"
                Layout.alignment: Qt.AlignHCenter
                iconName: "headset_mic"
                text: qsTr("联系客服")
                enabled: page.pageState ? !page.pageState.isLoading : false
                onClicked: page.pageState.supportChat()
            }
            LinkButton {
                objectName: "loginOfficialSiteButton"
                Layout.alignment: Qt.AlignHCenter
                iconName: "language"
                text: qsTr("访问官网")
                enabled: page.pageState ? !page.pageState.isLoading : false
                onClicked: page.pageState.officialSite()
            }
            LegalLinks {
                Layout.alignment: Qt.AlignHCenter
                onTerms: page.pageState.showTerms()
                onPrivacy: page.pageState.showPrivacy()
            }
        }
    }

    OnFirstUse {
        wanted: page.pageState ? page.pageState.docSheet.open : false
        sourceComponent: DocSheet {
            sheetState: page.pageState ? page.pageState.docSheet : null
        }
    }
}
