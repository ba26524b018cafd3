import QtQuick
import KLMobile

// The about screen: the name, the icon and the version.
KLGradientView {
    id: root
    required property KLAboutViewController controller
    topColor: "#2a2a2a"
    bottomColor: "#0a0a0a"
    Column {
        anchors.centerIn: parent
        spacing: 12
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/AppIcon.svg"
            width: 96; height: 96
            sourceSize.width: 192; sourceSize.height: 192
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: KLLocalized.text("KLMobile")
            textFormat: Text.PlainText
            color: "white"; font.pixelSize: 24; font.bold: true
        }
        Text {
            objectName: "versionLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.controller.version
            textFormat: Text.PlainText
            color: KLColors.tableText; font.pixelSize: 16
        }
    }
}
