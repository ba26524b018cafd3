import QtQuick

// A tick box with its label; tapping either toggles it (through the screen).
Item {
    id: tick
    property bool selected: false
    property string label: ""
    property bool invalid: false
    property string invalidImage: ""
    signal toggled()
    implicitHeight: Math.max(box.height, text.implicitHeight)
    height: implicitHeight

    Image {
        id: box
        objectName: tick.objectName + "Box"
        width: 24; height: 24
        anchors.verticalCenter: parent.verticalCenter
        source: tick.selected ? "images/TickBoxSelected.svg" : "images/TickBox.svg"
        sourceSize.width: 24; sourceSize.height: 24
        InvalidMark { shown: tick.invalid; image: tick.invalidImage }
    }
    Text {
        id: text
        x: box.width + 10
        width: tick.width - x
        anchors.verticalCenter: parent.verticalCenter
        text: tick.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "#e6e6e6"
        font.pixelSize: 14
    }
    MouseArea { anchors.fill: parent; onClicked: tick.toggled() }
}
