import QtQuick
import KLMobile

// A form's text field: the input in the field's editing rectangle, the clear button in its own, a
// placeholder while empty, and the invalid mark when the screen asks for it. The text shown is the
// screen's (bind `text`); each typed change goes to the screen through `edited`, which may refuse it.
KLTextField {
    id: field
    property alias text: input.text
    property alias input: input
    property string placeholder: ""
    property bool secure: false
    property int inputHints: Qt.ImhNone
    property bool invalid: false
    property string invalidImage: ""
    signal edited(string text)
    signal editingBegan()
    signal editingEnded()
    signal returnPressed()
    height: 34

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "white"
        border.color: input.activeFocus ? KLColors.navigationBarTint : "#7a7a7a"
        border.width: input.activeFocus ? 2 : 1
    }
    TextInput {
        id: input
        objectName: field.objectName + "Input"
        x: field.editingRect.x
        width: field.editingRect.width
        height: field.height
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        font.pixelSize: 15
        color: "#1a1a1a"
        selectByMouse: true
        activeFocusOnTab: true
        selectionColor: KLColors.navigationBarTint
        echoMode: field.secure ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        inputMethodHints: field.inputHints
                          | (field.secure ? Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
        onTextEdited: field.edited(text)
        onActiveFocusChanged: activeFocus ? field.editingBegan() : field.editingEnded()
        onAccepted: field.returnPressed()
    }
    Text {
        visible: input.text === ""
        x: input.x
        width: input.width
        anchors.verticalCenter: parent.verticalCenter
        text: field.placeholder
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: "#9a9a9a"
        font.pixelSize: 15
    }
    Image {
        objectName: field.objectName + "Clear"
        visible: input.text !== ""
        x: field.clearButtonRect.x
        y: field.clearButtonRect.y
        width: field.clearButtonRect.width
        height: field.clearButtonRect.height
        source: "images/ClearButton.svg"
        sourceSize.width: width; sourceSize.height: height
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            onClicked: field.edited("")
        }
    }
    InvalidMark { shown: field.invalid; image: field.invalidImage }
}
