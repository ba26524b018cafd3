import QtQuick
import KLMobile.Platform

// A navigation stack's bar; the screens' views are placed below it by the controller.
Rectangle {
    id: root
    required property NavigationController controller
    readonly property ViewController topScreen: controller.topViewController
    color: "#333333"

    Rectangle {
        id: bar
        objectName: "navigationBar"
        visible: !root.controller.barHidden
        width: parent.width
        height: root.controller.barHeight
        z: 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(root.controller.barTintColor, 1.35) }
            GradientStop { position: 1; color: root.controller.barTintColor }
        }
        Rectangle { width: parent.width; height: 1; anchors.bottom: parent.bottom; color: Qt.darker(root.controller.barTintColor, 1.6) }

        BarButton {
            tint: root.controller.barTintColor
            objectName: "backButton"
            visible: root.controller.canGoBack && root.topScreen && !root.topScreen.hidesBackButton && root.topScreen.leftButtonTitle === ""
            anchors.left: parent.left; anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "‹ " + (root.controller.backTitle === "" ? qsTr("Back") : root.controller.backTitle)
            onClicked: root.controller.popViewControllerAnimated(true)
        }
        BarButton {
            tint: root.controller.barTintColor
            objectName: "leftBarButton"
            visible: root.topScreen && root.topScreen.leftButtonTitle !== ""
            anchors.left: parent.left; anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: root.topScreen ? root.topScreen.leftButtonTitle : ""
            onClicked: root.topScreen.leftButtonTapped()
        }
        Text {
            objectName: "navigationTitle"
            visible: root.topScreen && root.topScreen.titleImage === ""
            anchors.centerIn: parent
            width: parent.width - 150
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            color: "white"
            style: Text.Raised; styleColor: "#40000000"
            font.pixelSize: 18; font.bold: true
            text: root.topScreen ? root.topScreen.title : ""
        }
        Image {
            visible: root.topScreen && root.topScreen.titleImage !== ""
            anchors.centerIn: parent
            height: parent.height - 12
            fillMode: Image.PreserveAspectFit
            source: root.topScreen && root.topScreen.titleImage !== "" ? root.topScreen.titleImage : ""
        }
        BarButton {
            tint: root.controller.barTintColor
            objectName: "rightBarButton"
            visible: root.topScreen && root.topScreen.rightButtonTitle !== ""
            enabled: root.topScreen ? root.topScreen.rightButtonEnabled : false
            anchors.right: parent.right; anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: root.topScreen ? root.topScreen.rightButtonTitle : ""
            onClicked: root.topScreen.rightButtonTapped()
        }
    }
}
