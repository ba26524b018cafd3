import QtQuick

// A rounded panel of the settings screen, as wide as the column it is in, its items in a column.
Rectangle {
    default property alias items: column.data
    width: parent ? parent.width : 0
    height: column.implicitHeight + 24
    radius: 10
    color: "#2c2c2c"
    border.color: "#111111"
    Column {
        id: column
        x: 12; y: 12
        width: parent.width - 24
        spacing: 10
    }
}
