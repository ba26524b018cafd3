import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// A list row: image, label truncated in the middle, activity indicator, separator.
KLTableViewCell {
    id: cell
    height: 44
    signal tapped()
    Rectangle {
        anchors.fill: parent
        color: cell.selectionShown ? KLColors.navigationBarTint : KLColors.tableBackground
    }
    Image {
        id: icon
        visible: cell.image !== ""
        source: cell.image
        x: 8; anchors.verticalCenter: parent.verticalCenter
        width: visible ? 30 : 0; height: 30
        fillMode: Image.PreserveAspectFit
    }
    Text {
        objectName: "cellLabel"
        x: icon.x + icon.width + 10
        width: cell.width - x - 40
        anchors.verticalCenter: parent.verticalCenter
        text: cell.text
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        color: cell.currentTextColor
        font.pixelSize: 17; font.bold: true
    }
    BusyIndicator {
        visible: cell.activityIndicatorVisible
        running: visible
        anchors.right: parent.right; anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 20; height: 20
    }
    Column {
        visible: cell.separatorLine
        anchors.bottom: parent.bottom
        width: parent.width
        Image { width: parent.width; height: 1; source: "images/SeparatorShadow.svg"; fillMode: Image.Stretch }
        Image { width: parent.width; height: 1; source: "images/SeparatorHighlight.svg"; fillMode: Image.Stretch }
    }
    MouseArea { anchors.fill: parent; onClicked: cell.tapped() }
}
