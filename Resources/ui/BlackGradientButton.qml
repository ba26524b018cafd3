import QtQuick
import QtQuick.Controls.Basic

// The alert panel's button, its black picture stretched with a cap of 6 on each side.
Button {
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
