import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// The settings' slider: the part of the track left of the knob is filled with the tint.
Slider {
    id: control
    implicitHeight: 32
    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.availableWidth
        height: 6
        radius: 3
        color: "#4a4a4a"
        border.color: "#1a1a1a"
        Rectangle {
            objectName: control.objectName + "Fill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: KLColors.navigationBarTint
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: 24; height: 24
        radius: 12
        color: control.pressed ? "#d8d8d8" : "#ffffff"
        border.color: "#30000000"
    }
}
