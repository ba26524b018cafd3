import QtQuick

// Text that opens something when tapped: underlined, in the light blue of links.
Text {
    id: link
    signal clicked()
    textFormat: Text.PlainText
    color: area.pressed ? "#ffffff" : "#8cc4ff"
    font.pixelSize: 14
    font.underline: true
    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -6
        onClicked: link.clicked()
    }
}
