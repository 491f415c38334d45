import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material

// The support chat over the whole window: app bar with the menu, the connection status strip, the messages
// (newest next to the input) and the input. Every text from the chat server is plain text.
FocusScope {
    id: page
    property var pageState: null

    readonly property color purple: "#7E3FF2"
    readonly property color statusColour: pageState && pageState.isConnected ? "#2E7D32" : "#C62828"

    objectName: "customChatPage"
    Component.onCompleted: input.forceActiveFocus()

    // Nothing under the page takes clicks while it is shown.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: "#FFFFFF"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "chatAppBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            ToolButton {
                objectName: "chatBack"
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "image://icon/arrow_back/212121"
                Accessible.name: qsTr("返回")
                onClicked: page.pageState.back()
            }
            Label {
                objectName: "chatTitle"
                anchors.centerIn: parent
                width: parent.width - 2 * 64
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: page.pageState ? page.pageState.title : ""
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.bold: true
            }
            ToolButton {
                id: menuButton
                objectName: "chatMenuButton"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: qsTr("更多")
                onClicked: menu.open()
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Column {
                        anchors.centerIn: parent
                        spacing: 3
                        Repeater {
                            model: 3
                            Rectangle {
                                width: 4
                                height: 4
                                radius: 2
                                color: "#212121"
                            }
                        }
                    }
                }

                PopupFocus {
                    popup: menu
                }

                Menu {
                    id: menu
                    y: menuButton.height
                    MenuItem {
                        objectName: "chatMenuClear"
                        text: qsTr("Clear Chat")
                        Accessible.name: qsTr("Clear Chat")
                        onTriggered: page.pageState.menuSelected("clear")
                    }
                    MenuItem {
                        objectName: "chatMenuReconnect"
                        text: qsTr("Reconnect")
                        Accessible.name: qsTr("Reconnect")
                        onTriggered: page.pageState.menuSelected("reconnect")
                    }
                }
            }
        }

        Rectangle {
            objectName: "chatStatusStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            color: Qt.rgba(page.statusColour.r, page.statusColour.g, page.statusColour.b, 0.08)
            property bool connected: page.pageState ? page.pageState.isConnected : false

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Qt.rgba(page.statusColour.r, page.statusColour.g, page.statusColour.b, 0.4)
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8

                Icon {
                    objectName: "chatStatusIcon"
                    name: page.pageState && page.pageState.isConnected ? "check_circle" : "error"
                    tint: page.statusColour
                    size: 18
                }
                Label {
                    objectName: "chatStatusText"
                    Layout.fillWidth: true
                    text: page.pageState ? page.pageState.connectionStatus : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: page.statusColour
                    font.pixelSize: 12
                }
                Button {
                    objectName: "chatStatusReconnect"
                    visible: page.pageState ? page.pageState.connectionFailed : false
                    flat: true
                    text: qsTr("Reconnect")
                    Accessible.name: qsTr("Reconnect")
                    font.pixelSize: 12
                    topPadding: 2
                    bottomPadding: 2
                    Layout.preferredHeight: 28
                    onClicked: page.pageState.menuSelected("reconnect")
                }
                Row {
                    objectName: "chatOnlineBadge"
                    visible: page.pageState ? page.pageState.isAgentOnline : false
                    spacing: 4
                    Accessible.name: qsTr("Online")
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: "#43A047"
                    }
                    Label {
                        text: qsTr("Online")
                        color: "#2E7D32"
                        font.pixelSize: 12
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "chatMessageList"
                anchors.fill: parent
                clip: true
                // Row 0 is the newest message: drawn at the bottom, next to the input.
                verticalLayoutDirection: ListView.BottomToTop
                // Rows are made once the layout has given the list its size: rows made at width zero would
                // change height afterwards, and a bottom-to-top list keeps them where their first height put
                // them.
                model: page.pageState && width > 0 ? page.pageState.messages : null
                // While the newest row is in view it stays there, next to the input, as rows come or
                // settle their heights; scrolled up to older rows, the view stays where the user put it.
                property bool followsNewest: true
                onMovementEnded: followsNewest = atYEnd
                onContentHeightChanged: if (followsNewest && !moving)
                                            positionViewAtBeginning()
                // Older pages come as the top of the loaded history draws near.
                function loadOlderNearTop() {
                    if (!page.pageState || count === 0)
                        return
                    const top = indexAt(width / 2, contentY + topMargin)
                    if (atYBeginning || top >= count - 10)
                        page.pageState.loadOlderMessages()
                }
                onContentYChanged: loadOlderNearTop()
                onCountChanged: loadOlderNearTop()
                // The end of a bottom-to-top list is its top: the older page's progress shows there.
                footer: Item {
                    width: list.width
                    height: olderBusy.visible ? olderBusy.height + 12 : 0
                    BusyIndicator {
                        id: olderBusy
                        objectName: "chatOlderLoading"
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        visible: page.pageState !== null && page.pageState.loadingOlder
                        running: visible
                    }
                }
                spacing: 6
                topMargin: 12
                bottomMargin: 12
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: qsTr("消息")

                delegate: Item {
                    id: row
                    required property int index
                    required property string messageId
                    required property bool isOwn
                    required property string authorName
                    required property string text
                    required property string timeText
                    required property string status
                    required property string attachmentType

                    readonly property real maxBubbleWidth: list.width * 0.75

                    objectName: "chatMessage"
                    width: list.width
                    height: bubble.height + (nameLabel.visible ? nameLabel.height + 2 : 0)
                            + (retry.visible ? retry.height : 0)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.text

                    Label {
                        id: nameLabel
                        visible: !row.isOwn
                        x: 16
                        text: row.authorName
                        textFormat: Text.PlainText
                        color: "#757575"
                        font.pixelSize: 11
                    }

                    // The texts' natural widths, measured apart from the wrapped and elided labels inside the
                    // bubble, whose own implicit widths follow the bubble's width.
                    Text {
                        id: bodyMeasure
                        visible: false
                        text: row.text
                        textFormat: Text.PlainText
                        font: body.font
                    }
                    TextMetrics {
                        id: attachmentMeasure
                        font: attachment.font
                        text: attachment.text
                    }

                    Rectangle {
                        id: bubble
                        objectName: "chatBubble"
                        y: nameLabel.visible ? nameLabel.height + 2 : 0
                        x: row.isOwn ? row.width - width - 16 : 16
                        width: Math.min(row.maxBubbleWidth,
                                        Math.max(bodyMeasure.implicitWidth,
                                                 attachment.visible ? Math.ceil(attachmentMeasure.advanceWidth) : 0,
                                                 footer.implicitWidth) + 24)
                        height: content.implicitHeight + 16
                        radius: 14
                        color: row.isOwn ? page.purple : "#F1EFF6"

                        Column {
                            id: content
                            x: 12
                            y: 8
                            width: bubble.width - 24
                            spacing: 4

                            Label {
                                id: body
                                objectName: "chatMessageText"
                                visible: row.text.length > 0
                                width: parent.width
                                text: row.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: row.isOwn ? "#FFFFFF" : "#212121"
                                font.pixelSize: 15
                            }
                            Label {
                                id: attachment
                                objectName: "chatMessageAttachment"
                                visible: row.attachmentType.length > 0
                                width: parent.width
                                text: qsTr("[附件] %1").arg(page.attachmentName(row.attachmentType))
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: row.isOwn ? "#EDE7FF" : "#5E35B1"
                                font.pixelSize: 13
                                font.italic: true
                            }
                            Label {
                                id: footer
                                objectName: "chatMessageStatus"
                                x: Math.max(0, parent.width - width)
                                text: row.timeText + (row.status.length > 0 ? "  " + page.statusText(row.status) : "")
                                textFormat: Text.PlainText
                                color: row.isOwn ? "#E0D4FF" : "#9E9E9E"
                                font.pixelSize: 10
                            }
                        }
                    }

                    Button {
                        id: retry
                        objectName: "chatMessageRetry"
                        visible: row.status === "failed"
                        y: bubble.y + bubble.height
                        x: row.width - width - 8
                        flat: true
                        text: qsTr("重新发送")
                        Accessible.name: qsTr("重新发送")
                        font.pixelSize: 12
                        onClicked: page.pageState.retrySend(row.messageId)
                    }
                }
            }

            Label {
                objectName: "chatEmptyPlaceholder"
                anchors.centerIn: parent
                visible: list.count === 0
                text: qsTr("暂无消息")
                color: "#9E9E9E"
                font.pixelSize: 15
            }
        }

        Label {
            objectName: "chatTypingIndicator"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.bottomMargin: 4
            visible: page.pageState ? page.pageState.isAgentTyping : false
            text: qsTr("%1 正在输入…").arg(page.pageState ? page.pageState.agentName : "")
            textFormat: Text.PlainText
            color: "#757575"
            font.pixelSize: 12
            font.italic: true
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#EEEEEE"
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8

            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(input.implicitHeight, 44), 120)

                TextArea {
                    id: input
                    objectName: "chatInput"
                    placeholderText: qsTr("点击输入文字")
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.pixelSize: 15
                    focus: true
                    Accessible.name: qsTr("点击输入文字")
                    background: Rectangle {
                        radius: 20
                        color: "#F3F1F8"
                        border.color: input.activeFocus ? page.purple : "transparent"
                    }
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 11
                    bottomPadding: 11
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            page.send();
                            event.accepted = true;
                        }
                    }
                }
            }

            Button {
                objectName: "chatSendButton"
                visible: input.text.length > 0
                text: qsTr("发送")
                highlighted: true
                Material.accent: page.purple
                Accessible.name: qsTr("发送")
                onClicked: page.send()
            }
        }
    }

    // The input keeps its text when the page does not take it (not connected).
    function send() {
        if (page.pageState.handleSendPressed(input.text))
            input.text = "";
        input.forceActiveFocus();
    }

    function statusText(status) {
        if (status === "sending")
            return qsTr("发送中");
        if (status === "sent")
            return qsTr("已发送");
        if (status === "delivered")
            return qsTr("已送达");
        if (status === "failed")
            return qsTr("发送失败");
        return "";
    }

    function attachmentName(type) {
        const names = {
            "image": qsTr("图片"),
            "audio": qsTr("音频"),
            "video": qsTr("视频"),
            "file": qsTr("文件"),
            "location": qsTr("位置")
        };
        return names[type] !== undefined ? names[type] : type;
    }
}
