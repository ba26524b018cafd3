import QtQuick
import KLMobile

// A screen with nothing but its title (tabs whose screens are still to come).
Rectangle {
    id: root
    required property ViewController controller
    color: KLColors.tableBackground
    Text {
        anchors.centerIn: parent
        width: parent.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.controller.title
        textFormat: Text.PlainText
        color: KLColors.tableText
        font.pixelSize: 22; font.bold: true
    }
}
