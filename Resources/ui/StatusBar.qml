import QtQuick
import KLMobile.Platform

// Our own status bar: the time and, while exchanges run, the network-activity indicator.
Rectangle {
    id: bar
    required property Device device
    color: "black"
    visible: !device.statusBarHidden

    Text {
        anchors.centerIn: parent
        color: "white"
        font.pixelSize: 12
        font.bold: true
        text: clock.now
    }
    QtObject {
        id: clock
        property string now: Qt.formatTime(new Date(), "hh:mm")
    }
    Timer {
        interval: 15000; running: true; repeat: true
        onTriggered: clock.now = Qt.formatTime(new Date(), "hh:mm")
    }
    Item {
        objectName: "networkActivity"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 12
        visible: bar.device.networkActivityIndicatorVisible
        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: 5 + 4 * Math.cos(index * Math.PI / 4) ; y: 5 + 4 * Math.sin(index * Math.PI / 4)
                width: 2.5; height: 2.5; radius: 1.25
                color: "white"
                opacity: ((index + spin.step) % 8) / 8 + 0.15
            }
        }
        QtObject { id: spin; property int step: 0 }
        Timer {
            interval: 100; running: parent.visible; repeat: true
            onTriggered: spin.step = (spin.step + 1) % 8
        }
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        color: "white"
        font.pixelSize: 11
        text: "KLMobile"
    }
}
