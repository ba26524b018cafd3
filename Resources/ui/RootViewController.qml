import QtQuick
import KLMobile

// The root screen: the selected tab's workflow above (placed by the controller) and the tab bar.
Rectangle {
    id: root
    required property KLRootViewController controller
    color: KLColors.tableBackground

    Rectangle {
        id: tabBar
        objectName: "tabBar"
        z: 5
        anchors.bottom: parent.bottom
        width: parent.width
        height: 49
        gradient: Gradient {
            GradientStop { position: 0; color: "#3a3a3a" }
            GradientStop { position: 0.5; color: "#161616" }
            GradientStop { position: 1; color: "#000000" }
        }
        Row {
            anchors.fill: parent
            Repeater {
                model: root.controller.tabBar.items
                Item {
                    id: tab
                    required property int index
                    required property TabBarItem modelData
                    readonly property bool selected: root.controller.tabBar.selectedIndex === index
                    objectName: "tab" + modelData.tag
                    width: tabBar.width / 4
                    height: tabBar.height
                    opacity: modelData.enabled ? 1 : 0.45
                    Rectangle {
                        anchors.fill: parent; anchors.margins: 2
                        radius: 3
                        visible: tab.selected
                        color: "#2affffff"
                    }
                    Image {
                        id: icon
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 4
                        width: 28; height: 28
                        sourceSize.width: 56; sourceSize.height: 56
                        source: "image://ui/" + tab.modelData.icon
                        opacity: tab.selected ? 1 : 0.6
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom; anchors.bottomMargin: 2
                        text: tab.modelData.title
                        textFormat: Text.PlainText
                        color: tab.selected ? "white" : "#999999"
                        font.pixelSize: 10; font.bold: true
                    }
                    Rectangle {
                        objectName: "badge" + tab.modelData.tag
                        visible: tab.modelData.badgeValue !== ""
                        x: parent.width / 2 + 6; y: 1
                        height: 18; radius: 9
                        width: Math.max(18, badgeText.implicitWidth + 10)
                        color: "#d81c1c"
                        border.color: "white"; border.width: 1.5
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: tab.modelData.badgeValue
                            textFormat: Text.PlainText
                            color: "white"; font.pixelSize: 11; font.bold: true
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.controller.tabBar.userSelected(tab.index)
                    }
                }
            }
        }
    }
}
