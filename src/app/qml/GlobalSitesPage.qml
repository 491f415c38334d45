import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The well-known sites by category, each with an "打开" button; a full screen over the shell.
Rectangle {
    id: page
    property var pageState

    objectName: "globalSitesPage"
    color: "#F7F5FC"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 4
            spacing: 4
            ToolButton {
                objectName: "globalSitesBack"
                icon.source: "image://icon/arrow_back/1F1F1F"
                icon.color: "#1F1F1F"
                Accessible.name: qsTr("返回")
                onClicked: page.pageState.close()
            }
            Label {
                text: qsTr("全球著名网站列表")
                font.pixelSize: 18
                font.bold: true
                color: "#1F1F1F"
            }
        }

        ListView {
            id: list
            objectName: "globalSitesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: page.pageState ? page.pageState.sections : []
            ScrollBar.vertical: ScrollBar {}
            delegate: ColumnLayout {
                id: section
                required property var modelData
                width: list.width
                spacing: 8
                Label {
                    Layout.leftMargin: 20
                    Layout.topMargin: 8
                    text: section.modelData.category
                    font.bold: true
                    font.pixelSize: 16
                    color: "#1F1F1F"
                }
                Repeater {
                    model: section.modelData.sites
                    delegate: SiteCard {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        onOpenRequested: (url) => page.pageState.open(url)
                    }
                }
            }
        }
    }
}
