import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material

TvShortcuts {
    id: shell
    property var pageState

    objectName: "rootShell"

    Rectangle {
        anchors.fill: parent
        color: "#FFFFFF"
        radius: 32
        // Only the top corners are rounded: the lower half is squared off.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height / 2
            color: parent.color
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "shellHeader"
            visible: shell.pageState !== undefined && shell.pageState.tabIndex === 1
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.leftMargin: 20
            Layout.rightMargin: 12

            Label {
                text: "SolvaneVPN"
                color: "#000000"
                font.family: "Orbitron"
                font.pixelSize: 20
                font.bold: true
                font.letterSpacing: 1.1
                Accessible.name: "SolvaneVPN"
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "premiumButton"
                flat: true
                text: qsTr("购买/续费")
                icon.source: "image://icon/storefront/7E3FF2"
                icon.color: "#7E3FF2"
                Material.foreground: "#7E3FF2"
                Accessible.name: qsTr("购买/续费")
                onClicked: shell.pageState.openPremium()
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: shell.pageState ? shell.pageState.tabIndex : 1

            // The account and promotion tabs are built when shown and let go when left; home stays.
            Loader {
                active: shell.pageState ? shell.pageState.tabIndex === 0 : false
                sourceComponent: AccountPage {
                    pageState: shell.pageState ? shell.pageState.account : null
                }
            }
            HomePage {
                pageState: shell.pageState ? shell.pageState.home : null
            }
            Loader {
                active: shell.pageState ? shell.pageState.tabIndex === 2 : false
                sourceComponent: PromotionPage {
                    pageState: shell.pageState ? shell.pageState.promotion : null
                }
            }
        }

        BottomNavBar {
            Layout.fillWidth: true
            currentIndex: shell.pageState ? shell.pageState.tabIndex : 1
            onTapped: (index) => shell.pageState.tabIndex = index
        }
    }

    // The full-window pages exist only while they are shown; keys go to the chooser while it is.
    Loader {
        anchors.fill: parent
        z: 10
        active: shell.pageState ? shell.pageState.locationPage !== null : false
        focus: active
        sourceComponent: ChooseLocationPage {
            pageState: shell.pageState ? shell.pageState.locationPage : null
        }
    }

    Loader {
        anchors.fill: parent
        z: 10
        active: shell.pageState ? shell.pageState.account.globalSites !== null : false
        sourceComponent: GlobalSitesPage {
            pageState: shell.pageState ? shell.pageState.account.globalSites : null
        }
    }

    OnFirstUse {
        wanted: shell.pageState ? shell.pageState.premiumDialog !== null : false
        sourceComponent: PremiumDialog {
            dialogState: shell.pageState ? shell.pageState.premiumDialog : null
        }
    }

    OnFirstUse {
        wanted: shell.pageState ? shell.pageState.optimizationDialog !== null : false
        sourceComponent: CFOptimizationDialog {
            dialogState: shell.pageState ? shell.pageState.optimizationDialog : null
        }
    }
}
