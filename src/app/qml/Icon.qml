import QtQuick
import QtQuick.Layouts
import QtQuick.Window

// A Material icon from assets/icons drawn in one colour.
Image {
    property string name
    property color tint: "#000000"
    property int size: 24

    // The image is rendered at device pixels; layouts must still give the icon its size in logical units.
    Layout.preferredWidth: size
    Layout.preferredHeight: size
    width: size
    height: size
    sourceSize: Qt.size(size * Screen.devicePixelRatio, size * Screen.devicePixelRatio)
    source: name.length > 0 ? "image://icon/" + name + "/" + tint.toString().substring(1) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
