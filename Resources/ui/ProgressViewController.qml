import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// The modal progress panel: an activity indicator and a message over a dimmed window.
Item {
    id: root
    required property KLProgressViewController controller
    Rectangle { anchors.fill: parent; color: KLColors.overlay }
    MouseArea { anchors.fill: parent }
    Column {
        anchors.centerIn: parent
        spacing: 14
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            width: 44; height: 44
        }
        Text {
            objectName: "progressMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.controller.message
            textFormat: Text.PlainText
            color: "white"; font.pixelSize: 17; font.bold: true
        }
    }
}
