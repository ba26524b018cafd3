import QtQuick
import KLMobile

// Shown instead of the sign-in screen when the service cannot be reached.
KLGradientView {
    id: root
    required property KLErrorViewController controller
    topColor: "#1b2636"
    bottomColor: "#05080c"
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "images/NetworkError.svg"
            width: 72; height: 72
            sourceSize.width: 144; sourceSize.height: 144
        }
        Text {
            objectName: "errorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: KLLocalized.text("NoNetworkError")
            textFormat: Text.PlainText
            color: "white"; font.pixelSize: 19; font.bold: true
        }
        Text {
            objectName: "errorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: KLLocalized.text("NoNetworkErrorMessage")
            textFormat: Text.PlainText
            color: KLColors.tableText; font.pixelSize: 14
        }
        Item { width: 1; height: 4 }
        GradientButton {
            objectName: "tryAgainButton"
            width: parent.width
            text: KLLocalized.text("TryAgain")
            enabled: root.controller.tryAgainEnabled
            onClicked: root.controller.tryAgain()
        }
    }
}
