import QtQuick

// The frame drawn 3 points outside a control the screen marks invalid, stretched with caps of 7.
BorderImage {
    property bool shown: false
    property string image: ""
    objectName: "invalidMark"
    visible: shown && image !== ""
    anchors.fill: parent
    anchors.margins: -3
    source: visible ? image : ""
    border { left: 7; top: 7; right: 7; bottom: 7 }
    horizontalTileMode: BorderImage.Stretch
    verticalTileMode: BorderImage.Stretch
    z: 5
}
