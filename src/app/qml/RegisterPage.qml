import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

TvShortcuts {
    id: page
    property var pageState

    objectName: "registerPage"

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
                objectName: "registerEmail"
                label: qsTr("邮箱 / 用户名")
                iconName: "mail"
                focus: true
                text: page.pageState ? page.pageState.email : ""
                onTextEdited: page.pageState.email = text
            }
            AuthField {
                objectName: "registerPassword"
                label: qsTr("密码")
                iconName: "lock"
                secret: true
                text: page.pageState ? page.pageState.password : ""
                onTextEdited: page.pageState.password = text
            }
            AuthField {
                objectName: "registerConfirm"
                label: qsTr("确认密码")
                iconName: "lock_reset"
                secret: true
                text: page.pageState ? page.pageState.confirmation : ""
                onTextEdited: page.pageState.confirmation = text
            }
            AuthField {
                objectName: "registerInvite"
                label: qsTr("邀请码（可不填写）")
                iconName: "card_giftcard"
                text: page.pageState ? page.pageState.inviteCode : ""
                onTextEdited: page.pageState.inviteCode = text
                onAccepted: page.pageState.submit()
            }
            PrimaryButton {
                objectName: "registerButton"
                text: qsTr("注册")
                loading: page.pageState ? page.pageState.isLoading : false
                onClicked: page.pageState.submit()
            }
            LinkButton {
                objectName: "toLoginButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("已有账号？去登录")
                onClicked: page.pageState.goLogin()
            }
            LinkButton {
                objectName: "registerSupportButton"
                Layout.alignment: Qt.AlignHCenter
                iconName: "headset_mic"
                text: qsTr("联系客服")
                enabled: page.pageState ? !page.pageState.isLoading : false
                onClicked: page.pageState.supportChat()
            }
            LinkButton {
                objectName: "registerOfficialSiteButton"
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
