import QtQuick
import KLMobile.Platform
import QtQuick.Controls.Basic

// An alert: a dimmed window with a panel holding the title, the message and the buttons.
Rectangle {
    id: root
    required property AlertView controller
    color: "#66000000"
    MouseArea { anchors.fill: parent }   // nothing behind an alert takes taps

    Rectangle {
        id: panel
        objectName: "alertPanel"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 284)
        height: column.implicitHeight + 32
        radius: 10
        color: "#e0182a48"
        border.color: "#c0ffffff"; border.width: 2
        Column {
            id: column
            x: 16; y: 16
            width: panel.width - 32
            spacing: 10
            Text {
                objectName: "alertTitle"
                width: parent.width
                visible: text !== ""
                text: root.controller.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "white"; font.pixelSize: 17; font.bold: true
            }
            Text {
                objectName: "alertMessage"
                width: parent.width
                visible: text !== ""
                text: root.controller.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "white"; font.pixelSize: 15
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.controller.buttonTitles
                    Button {
                        id: button
                        required property int index
                        required property string modelData
                        objectName: "alertButton" + index
                        width: root.controller.buttonTitles.length === 2 ? (column.width - 8) / 2 : column.width
                        height: 42
                        text: modelData
                        font.pixelSize: 16; font.bold: index !== root.controller.cancelButtonIndex
                        contentItem: Text {
                            text: button.text; font: button.font; color: "white"
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 6
                            color: button.down ? "#3060a0" : (button.index === root.controller.cancelButtonIndex ? "#50607080" : "#405878a8")
                            border.color: "#80ffffff"
                        }
                        onClicked: root.controller.clickButton(index)
                    }
                }
            }
        }
    }
}
