import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// The modal alert panel: a message and the cancel and OK buttons on black gradient buttons.
Item {
    id: root
    required property QtObject controller
    Rectangle { anchors.fill: parent; color: KLColors.overlay }
    MouseArea { anchors.fill: parent }

    Rectangle {
        id: panel
        objectName: "alertPanel"
        anchors.centerIn: parent
        width: Math.min(parent.width - 30, 290)
        height: message.implicitHeight + 100
        radius: 8
        color: "#202020"
        border.color: "#808080"
        Text {
            id: message
            objectName: "messageLabel"
            x: 16; y: 18; width: panel.width - 32
            text: root.controller.messageText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"; font.pixelSize: 16
        }
        Row {
            anchors.bottom: parent.bottom; anchors.bottomMargin: 14
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            GradientButton {
                objectName: "cancelButton"
                visible: root.controller.cancelText !== ""
                text: root.controller.cancelText
                onClicked: root.controller.cancel()
            }
            GradientButton {
                objectName: "okButton"
                text: root.controller.okText
                onClicked: root.controller.ok()
            }
        }
    }
    component GradientButton: Button {
        id: b
        width: 120; height: 40
        font.pixelSize: 15; font.bold: true
        contentItem: Text { text: b.text; font: b.font; color: "white"; textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        background: BorderImage {
            source: b.down ? "images/BlackGradientButtonDown.svg" : "images/BlackGradientButton.svg"
            border.left: 6; border.right: 6; border.top: 6; border.bottom: 6
        }
    }
}
