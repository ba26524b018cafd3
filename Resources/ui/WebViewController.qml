import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// A web page handed to the desktop's browser: the address, the activity indicator while it is handed
// over, then a line saying where the page is and a button to open it again.
Rectangle {
    id: root
    required property KLWebViewController controller
    color: KLColors.tableBackground

    Column {
        x: 20; y: 30
        width: parent.width - 40
        spacing: 18
        Text {
            objectName: "webAddress"
            width: parent.width
            text: root.controller.url
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: Text.AlignHCenter
            color: "#8cc4ff"
            font.pixelSize: 14
        }
        Row {
            objectName: "webProgress"
            visible: root.controller.loading
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            BusyIndicator {
                objectName: "webActivityIndicator"
                running: root.controller.loading
                width: 28; height: 28
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: KLLocalized.text("OpeningInBrowser")
                textFormat: Text.PlainText
                color: KLColors.tableText
                font.pixelSize: 15
            }
        }
        Text {
            objectName: "webOpened"
            visible: root.controller.loaded
            width: parent.width
            text: KLLocalized.text("OpenedInBrowser")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: KLColors.tableText
            font.pixelSize: 15
        }
        Text {
            objectName: "webFailed"
            visible: root.controller.failed
            width: parent.width
            text: KLLocalized.text("BrowserFailed")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "#ff7a6e"
            font.pixelSize: 15
        }
        GradientButton {
            objectName: "webOpenAgain"
            visible: !root.controller.loading
            width: parent.width
            text: KLLocalized.text("OpenAgain")
            onClicked: root.controller.load()
        }
    }
}
