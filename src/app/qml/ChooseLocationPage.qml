import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material

TvShortcuts {
    id: page
    property var pageState: null

    objectName: "chooseLocationPage"
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: "#FFFFFF"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 4
            Layout.rightMargin: 8

            ToolButton {
                objectName: "chooserBack"
                icon.source: "image://icon/arrow_back/212121"
                Accessible.name: qsTr("返回")
                onClicked: page.pageState.back()
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Choose Location")
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            Button {
                id: availabilityButton
                objectName: "availabilityButton"
                readonly property bool testing: page.pageState ? page.pageState.isTesting : false
                flat: true
                enabled: page.pageState ? !testing : false
                text: qsTr("可用性检测")
                Material.foreground: "#7E3FF2"
                Accessible.name: qsTr("可用性检测")
                onClicked: page.pageState.refreshAll()
                // The spinner takes the icon's place while the test runs, so the label does not move.
                contentItem: Row {
                    spacing: 8
                    Item {
                        width: 22
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        Icon {
                            anchors.centerIn: parent
                            name: "check_circle"
                            tint: "#7E3FF2"
                            size: 22
                            visible: !availabilityButton.testing
                        }
                        BusyIndicator {
                            anchors.fill: parent
                            padding: 0
                            visible: availabilityButton.testing
                            running: visible
                        }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: availabilityButton.text
                        font: availabilityButton.font
                        color: availabilityButton.testing ? "#9E9E9E" : "#7E3FF2"
                    }
                }
            }
        }

        TextField {
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            placeholderText: qsTr("Search location")
            leftPadding: 40
            topPadding: 10
            bottomPadding: 10
            verticalAlignment: TextInput.AlignVCenter
            background: Rectangle {
                implicitHeight: 44
                radius: 22
                color: "#F3F1F8"
                border.color: parent.activeFocus ? "#7E3FF2" : "transparent"
            }
            text: page.pageState ? page.pageState.searchQuery : ""
            Accessible.name: qsTr("Search location")
            onTextEdited: page.pageState.searchQuery = text
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                tint: "#9E9E9E"
                size: 20
            }
        }

        ItemDelegate {
            id: smartRow
            objectName: "smartChoiceRow"
            focusPolicy: Qt.StrongFocus
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 56
            Accessible.name: qsTr("智能选择")
            onClicked: page.pageState.selectSmartChoice()
            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    radius: 16
                    color: "#7E3FF2"
                    Icon {
                        anchors.centerIn: parent
                        name: "auto_awesome"
                        tint: "#FFFFFF"
                        size: 18
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("智能选择")
                    font.pixelSize: 15
                }
                Icon {
                    name: page.pageState && page.pageState.smartSelected ? "check" : "keyboard_arrow_down"
                    tint: page.pageState && page.pageState.smartSelected ? "#7E3FF2" : "#9E9E9E"
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#EEEEEE"
        }

        ListView {
            id: list
            objectName: "locationList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.pageState ? page.pageState.rowModel : null
            // No current item: the view would hand it the focus back whenever rows move, taking it from the
            // star just pressed. The focus moves between rows by Tab and the arrow keys (TvShortcuts).
            currentIndex: -1
            ScrollBar.vertical: ScrollBar {}
            section.property: "section"
            section.delegate: Item {
                id: header
                required property string section
                // Only once something is starred: then both parts have their header.
                readonly property bool shown: !!list.model && list.model.hasFavourites
                objectName: "locationSection_" + section
                width: ListView.view.width
                // The view shows every header it places, so a hidden one only hides its text.
                height: shown ? title.implicitHeight : 0
                Accessible.role: Accessible.Heading
                Accessible.name: section
                Accessible.ignored: !shown

                Label {
                    id: title
                    objectName: "locationSectionTitle_" + header.section
                    visible: header.shown
                    width: parent.width
                    text: header.section
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.bold: true
                    color: "#7E3FF2"
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: 12
                    bottomPadding: 4
                }
            }
            delegate: LocationRow {
                width: ListView.view.width
                onChosen: index => page.pageState.selectRow(index)
                onStarToggled: index => page.pageState.toggleFavourite(index)
            }
        }
    }
}
