import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

Item {
    id: page
    property var pageState

    objectName: "accountPage"

    Flickable {
        objectName: "accountFlick"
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
            spacing: 0

            Label {
                text: qsTr("个人中心")
                font.pixelSize: 22
                font.bold: true
                color: "#1F1F1F"
                Layout.bottomMargin: 16
            }

            // The announcement card: purple to blue from its top left corner to its bottom right one, megaphone
            // on the left, on the soft shadow the other cards have.
            Item {
                id: announcementCard
                objectName: "announcementCard"
                Layout.fillWidth: true
                implicitHeight: Math.max(96, announcement.implicitHeight + 56)
                Rectangle {
                    objectName: "announcementShadow"
                    anchors.fill: parent
                    anchors.topMargin: 3
                    anchors.bottomMargin: -3
                    radius: 28
                    color: "#1F3E2A8C"
                }
                LinearGradient {
                    objectName: "announcementGradient"
                    anchors.fill: parent
                    start: Qt.point(0, 0)
                    end: Qt.point(width, height)
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#6F52F0" }
                        GradientStop { position: 1; color: "#3E8DF1" }
                    }
                    source: Rectangle {
                        width: announcementCard.width
                        height: announcementCard.height
                        radius: 28
                    }
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 14
                    Rectangle {
                        Layout.preferredWidth: 54
                        Layout.preferredHeight: 54
                        Layout.alignment: Qt.AlignTop
                        radius: 16
                        color: "#33FFFFFF"
                        Icon {
                            anchors.centerIn: parent
                            name: "campaign"
                            tint: "#FFFFFF"
                            size: 28
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            text: qsTr("公告栏")
                            color: "#FFFFFF"
                            font.bold: true
                            font.pixelSize: 16
                        }
                        Label {
                            id: announcement
                            objectName: "announcementText"
                            Layout.fillWidth: true
                            text: page.pageState ? page.pageState.announcement : "--"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: "#E6FFFFFF"
                            font.pixelSize: 13
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: 24 }

            AccountRow {
                objectName: "accountRow"
                iconName: "person"
                title: qsTr("账号")
                subtitle: page.pageState ? page.pageState.email : "--"
                ToolButton {
                    objectName: "logoutButton"
                    icon.source: "image://icon/logout/7E3FF2"
                    icon.color: "#7E3FF2"
                    Accessible.name: qsTr("退出登录")
                    onClicked: page.pageState.logoutPressed()
                }
            }
            AccountRow {
                objectName: "expiryRow"
                iconName: "schedule"
                title: qsTr("到期时间")
                subtitle: page.pageState ? page.pageState.expiryText : "--"
                Button {
                    objectName: "renewButton"
                    visible: page.pageState ? page.pageState.expired : false
                    text: qsTr("到期请续费")
                    highlighted: true
                    Material.accent: "#E53935"
                    Material.background: "#E53935"
                    Material.foreground: "#FFFFFF"
                    topInset: 0
                    bottomInset: 0
                    implicitHeight: 32
                    Accessible.name: text
                    onClicked: page.pageState.renew()
                }
            }
            AccountRow {
                objectName: "supportRow"
                iconName: "support_agent"
                title: qsTr("联系客服")
                subtitle: qsTr("工作日 09:00 - 22:00 (UTC+8)")
                tappable: true
                onClicked: page.pageState.supportChat()
                Icon {
                    name: "chevron_right"
                    tint: "#7E3FF2"
                }
            }
            AccountRow {
                objectName: "globalSitesRow"
                iconName: "language"
                title: qsTr("全球著名网站列表")
                subtitle: qsTr("查看近期可稳定访问的网站")
                tappable: true
                onClicked: page.pageState.openGlobalSites()
            }
            AccountRow {
                objectName: "buyRow"
                iconName: "shopping_bag"
                title: qsTr("社交账号购买平台")
                subtitle: qsTr("海外平台账号、手机号、接码等服务")
                Button {
                    objectName: "buyButton"
                    flat: true
                    text: qsTr("前往购买")
                    Material.foreground: "#7E3FF2"
                    Accessible.name: text
                    onClicked: page.pageState.openBuyLink()
                }
            }
            AccountRow {
                objectName: "officialSiteRow"
                iconName: "language"
                title: qsTr("官网")
                subtitle: qsTr("访问官方网站")
                tappable: true
                onClicked: page.pageState.officialSite()
            }
            AccountRow {
                objectName: "languageRow"
                iconName: "translate"
                title: qsTr("语言")
                subtitle: qsTr("界面文字的语言，立即生效")
                ComboBox {
                    id: languageBox
                    objectName: "languageBox"
                    // "" follows the system; each language is named in its own words.
                    readonly property var choices: ["", "zh", "en"]
                    model: [qsTr("跟随系统"), "中文", "English"]
                    currentIndex: Math.max(0, choices.indexOf(languageChoice.choice))
                    flat: true
                    // As wide as its longest entry, in whichever language the entries read.
                    implicitWidth: Math.ceil(Math.max(...model.map(entry => boxMetrics.advanceWidth(entry))))
                                   + leftPadding + rightPadding + 16
                    FontMetrics {
                        id: boxMetrics
                        font: languageBox.font
                    }
                    Accessible.name: qsTr("语言")
                    onActivated: index => languageChoice.choose(choices[index])
                    delegate: MenuItem {
                        required property int index
                        required property string modelData
                        objectName: "languageOption" + index
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: modelData
                        highlighted: languageBox.highlightedIndex === index
                        Accessible.name: modelData
                    }
                }
            }
            AccountRow {
                objectName: "launchAtLoginRow"
                iconName: "power_settings_new"
                title: qsTr("开机启动")
                subtitle: qsTr("登录系统后在托盘中启动")
                AccountSwitch {
                    objectName: "launchAtLoginSwitch"
                    Accessible.name: qsTr("开机启动")
                    isOn: page.pageState ? page.pageState.launchAtLogin : false
                    onSwitched: value => page.pageState.launchAtLogin = value
                }
            }
            AccountRow {
                objectName: "connectOnLaunchRow"
                iconName: "bolt"
                title: qsTr("启动时自动连接")
                subtitle: qsTr("登录校验和配置更新完成后连接")
                AccountSwitch {
                    objectName: "connectOnLaunchSwitch"
                    Accessible.name: qsTr("启动时自动连接")
                    isOn: page.pageState ? page.pageState.connectOnLaunch : false
                    onSwitched: value => page.pageState.connectOnLaunch = value
                }
            }
            AccountRow {
                objectName: "tunnelNotificationsRow"
                iconName: "campaign"
                title: qsTr("连接状态通知")
                subtitle: qsTr("窗口隐藏时提示断线、恢复和重连失败")
                AccountSwitch {
                    objectName: "tunnelNotificationsSwitch"
                    Accessible.name: qsTr("连接状态通知")
                    isOn: page.pageState ? page.pageState.tunnelNotifications : false
                    onSwitched: value => page.pageState.tunnelNotifications = value
                }
            }
            AccountRow {
                objectName: "diagnosticsRow"
                iconName: "bug_report"
                title: qsTr("导出诊断信息")
                subtitle: qsTr("日志与运行摘要，不含密钥和个人信息")
                tappable: true
                onClicked: page.pageState.exportDiagnostics()
                Icon {
                    name: "chevron_right"
                    tint: "#7E3FF2"
                }
            }
        }
    }
}
