import QtQuick
import KLMobile.Platform
import QtQuick.Controls.Basic

// An action sheet: the choices stacked at the bottom of the window.
Rectangle {
    id: root
    required property AlertView controller
    color: "#66000000"
    MouseArea { anchors.fill: parent }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: column.implicitHeight + 24
        color: "#e0202020"
        Column {
            id: column
            x: 20; y: 12
            width: parent.width - 40
            spacing: 8
            Text {
                width: parent.width
                visible: text !== ""
                text: root.controller.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "#dddddd"; font.pixelSize: 14
            }
            Repeater {
                model: root.controller.buttonTitles
                Button {
                    id: button
                    required property int index
                    required property string modelData
                    objectName: "alertButton" + index
                    width: column.width
                    height: 44
                    text: modelData
                    font.pixelSize: 17; font.bold: true
                    contentItem: Text {
                        text: button.text; font: button.font; color: button.index === root.controller.cancelButtonIndex ? "white" : "black"
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 8
                        color: button.index === root.controller.cancelButtonIndex ? "#404040" : (button.down ? "#b0b0b0" : "#e8e8e8")
                    }
                    onClicked: root.controller.clickButton(index)
                }
            }
        }
    }
}
