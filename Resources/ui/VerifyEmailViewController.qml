import QtQuick
import KLMobile

// Shown once an account is made: a bar of its own, the message naming the address, and Continue.
Rectangle {
    id: root
    required property KLVerifyEmailViewController controller
    gradient: Gradient {
        GradientStop { position: 0; color: "#353535" }
        GradientStop { position: 1; color: "#141414" }
    }
    MouseArea { anchors.fill: parent }

    Rectangle {
        id: bar
        objectName: "verifyNavigationBar"
        width: parent.width
        height: 44
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(KLColors.navigationBarTint, 1.35) }
            GradientStop { position: 1; color: KLColors.navigationBarTint }
        }
        Text {
            anchors.centerIn: parent
            text: KLLocalized.text("VerifyEmailTitle")
            textFormat: Text.PlainText
            color: "white"
            style: Text.Raised; styleColor: "#40000000"
            font.pixelSize: 18; font.bold: true
        }
    }
    Column {
        x: 24
        y: bar.height + 40
        width: parent.width - 48
        spacing: 28
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/TickBoxSelected.svg"
            sourceSize.width: 56; sourceSize.height: 56
        }
        Text {
            objectName: "verifyMessage"
            width: parent.width
            text: root.controller.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.pixelSize: 17
        }
        GradientButton {
            objectName: "verifyContinueButton"
            width: parent.width
            text: KLLocalized.text("Continue")
            onClicked: root.controller.continueTapped()
        }
    }
}
