import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// The settings' switch: on, the track is filled with the tint and the knob sits right; off, the
// track is a dark grey and the knob sits left.
Switch {
    id: control
    implicitWidth: 60
    implicitHeight: 32
    padding: 0
    indicator: Rectangle {
        objectName: control.objectName + "Track"
        width: 56; height: 30
        x: control.width - width
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: control.checked ? KLColors.navigationBarTint : "#4a4a4a"
        border.color: control.checked ? Qt.lighter(KLColors.navigationBarTint, 1.3) : "#1a1a1a"
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            width: 26; height: 26
            radius: 13
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 2 : 2
            color: control.down ? "#d8d8d8" : "#ffffff"
            border.color: "#30000000"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
}
