import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// A button of the keyboard's tool bar above the sign-up form.
Button {
    id: button
    focusPolicy: Qt.NoFocus
    height: 30
    padding: 10
    font.pixelSize: 13; font.bold: true
    contentItem: Text {
        text: button.text; font: button.font
        color: button.enabled ? "white" : "#80ffffff"
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 5
        color: button.down ? "#202020" : (button.highlighted ? KLColors.navigationBarTint : "#484848")
        border.color: "#1a1a1a"
    }
}
