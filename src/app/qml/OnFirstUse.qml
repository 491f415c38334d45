import QtQuick

// Creates its component the first time `wanted` turns true and keeps it from then on: a popup that is never
// needed costs nothing, and once it exists it behaves as if it had always been there.
Loader {
    property bool wanted: false

    active: false
    onWantedChanged: if (wanted) active = true
    Component.onCompleted: if (wanted) active = true
}
