import QtQuick
import KLMobile

// The country list: one row, always ticked.
Rectangle {
    id: root
    required property KLCountryViewController controller
    color: KLColors.tableBackground

    Rectangle {
        id: row
        objectName: "countryRow"
        width: parent.width
        height: 44
        color: root.controller.rowSelected ? KLColors.navigationBarTint : KLColors.tableBackground
        Text {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            text: root.controller.countryName
            textFormat: Text.PlainText
            color: root.controller.rowSelected ? KLColors.tableSelectedText : KLColors.tableText
            font.pixelSize: 17; font.bold: true
        }
        Image {
            objectName: "countryCheckmark"
            anchors.right: parent.right; anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            source: "images/WhiteCheckmark.svg"
            sourceSize.width: 20; sourceSize.height: 20
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: KLColors.tableSeparator }
        MouseArea {
            anchors.fill: parent
            onPressed: root.controller.pressRow()
            onReleased: root.controller.selectRow()
            onCanceled: root.controller.selectRow()
        }
    }
}
