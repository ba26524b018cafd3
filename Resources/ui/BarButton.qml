import QtQuick

// A navigation bar's button of our own (no controls module: the first screen loads quicker without it).
Rectangle {
    id: button
    property alias text: label.text
    property color tint
    signal clicked()
    readonly property bool down: area.pressed
    height: 30
    width: label.implicitWidth + 16
    radius: 5
    color: down ? Qt.darker(tint, 1.5) : Qt.darker(tint, 1.15)
    border.color: Qt.darker(tint, 1.8)
    opacity: enabled ? 1 : 0.5
    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 12; font.bold: true
        color: "white"
        textFormat: Text.PlainText
    }
    MouseArea { id: area; anchors.fill: parent; onClicked: button.clicked() }
}
