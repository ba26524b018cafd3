import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// The modal alert panel: a message and the cancel and OK buttons on black gradient buttons.
Item {
    id: root
    required property KLAlertViewController controller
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
            BlackGradientButton {
                objectName: "cancelButton"
                visible: root.controller.cancelText !== ""
                text: root.controller.cancelText
                onClicked: root.controller.cancel()
            }
            BlackGradientButton {
                objectName: "okButton"
                text: root.controller.okText
                onClicked: root.controller.ok()
            }
        }
    }
}
