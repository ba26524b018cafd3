import QtQuick

// A navigation stack's bar; the screens' views are placed below it by the controller.
Rectangle {
    id: root
    required property QtObject controller
    readonly property QtObject topScreen: controller.topViewController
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
            objectName: "backButton"
            visible: root.controller.canGoBack && root.topScreen && !root.topScreen.hidesBackButton && root.topScreen.leftButtonTitle === ""
            anchors.left: parent.left; anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "‹ " + (root.controller.backTitle === "" ? qsTr("Back") : root.controller.backTitle)
            onClicked: root.controller.popViewControllerAnimated(true)
        }
        BarButton {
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
            objectName: "rightBarButton"
            visible: root.topScreen && root.topScreen.rightButtonTitle !== ""
            enabled: root.topScreen ? root.topScreen.rightButtonEnabled : false
            anchors.right: parent.right; anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: root.topScreen ? root.topScreen.rightButtonTitle : ""
            onClicked: root.topScreen.rightButtonTapped()
        }
    }

    // A bar button of our own (no controls module: the first screen loads quicker without it).
    component BarButton: Rectangle {
        id: button
        property alias text: label.text
        signal clicked()
        readonly property bool down: area.pressed
        height: 30
        width: label.implicitWidth + 16
        radius: 5
        color: down ? Qt.darker(root.controller.barTintColor, 1.5) : Qt.darker(root.controller.barTintColor, 1.15)
        border.color: Qt.darker(root.controller.barTintColor, 1.8)
        opacity: enabled ? 1 : 0.5
        Text {
            id: label
            anchors.centerIn: parent
            font.pixelSize: 12; font.bold: true
            color: "white"
            textFormat: Text.PlainText
        }
        MouseArea { id: area; anchors.fill: parent; onClicked: button.clicked() }
    }
}
