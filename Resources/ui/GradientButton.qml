import QtQuick
import QtQuick.Controls.Basic

// The blue button of the forms, its picture stretched with a cap of 6 on each side.
Button {
    id: button
    focusPolicy: Qt.NoFocus
    height: 44
    font.pixelSize: 17
    font.bold: true
    opacity: enabled ? 1 : 0.45
    contentItem: Text {
        text: button.text
        font: button.font
        color: "white"
        style: Text.Raised; styleColor: "#50000000"
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: BorderImage {
        source: button.down ? "images/BlueGradientButtonDown.svg" : "images/BlueGradientButton.svg"
        border { left: 6; right: 6; top: 6; bottom: 6 }
    }
}
