import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// Settings: general panel (tips, about), the engineering panel (hidden until asked for) and the
// account panel.
Rectangle {
    id: root
    required property KLSettingsViewController controller
    color: KLColors.tableBackground

    Flickable {
        id: scroll
        y: root.controller.viewOffset
        width: parent.width
        height: parent.height
        contentWidth: 320
        contentHeight: content.height + 20
        clip: true
        Behavior on y { NumberAnimation { duration: 250 } }

        Column {
            id: content
            x: 10; y: 12
            width: scroll.width - 20
            spacing: 14

            SettingsPanel {
                Row {
                    width: parent.width
                    height: 44
                    Text {
                        width: parent.width - tips.width
                        anchors.verticalCenter: parent.verticalCenter
                        text: KLLocalized.text("ShowTips")
                        color: KLColors.tableText; font.pixelSize: 16; font.bold: true
                    }
                    SettingsSwitch {
                        id: tips
                        objectName: "tipsSwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: root.controller.showTips
                        onToggled: root.controller.setShowTips(checked)
                    }
                }
                Button {
                    id: about
                    objectName: "aboutButton"
                    width: parent.width
                    height: 44
                    text: KLLocalized.text("About")
                    font.pixelSize: 16; font.bold: true
                    leftPadding: 22 + 12
                    contentItem: Text { text: about.text; font: about.font; color: "white"; textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter }
                    background: BorderImage {
                        source: about.down ? "images/AboutButtonDown.svg" : "images/AboutButton.svg"
                        border.left: 22; border.right: 12; border.top: 8; border.bottom: 8
                    }
                    onClicked: root.controller.aboutTapped()
                    onPressAndHold: root.controller.showEngineeringPanel()
                }
            }

            SettingsPanel {
                objectName: "engineeringPanel"
                visible: root.controller.engineeringVisible
                Text { text: KLLocalized.text("Engineering"); color: KLColors.tableSelectedText; font.pixelSize: 14; font.bold: true }
                Row {
                    width: parent.width
                    spacing: 8
                    Text { anchors.verticalCenter: parent.verticalCenter; text: KLLocalized.text("ImageQuality")
                        color: KLColors.tableText; font.pixelSize: 14 }
                    SettingsSlider {
                        objectName: "qualitySlider"
                        width: parent.width - 150
                        from: 0; to: 1
                        value: root.controller.imageQuality
                        onMoved: root.controller.setImageQuality(value)
                    }
                    Text { objectName: "qualityLabel"; anchors.verticalCenter: parent.verticalCenter
                        text: root.controller.imageQualityText; color: "white"; font.pixelSize: 14 }
                }
                Text { text: KLLocalized.text("APIServer"); color: KLColors.tableText; font.pixelSize: 14 }
                TextField {
                    objectName: "apiServerField"
                    width: parent.width
                    text: root.controller.apiServer
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    onTextEdited: root.controller.setApiServerText(text)
                    onActiveFocusChanged: activeFocus ? root.controller.apiServerEditingBegan() : root.controller.apiServerEditingEnded()
                    onAccepted: focus = false
                }
                Row {
                    width: parent.width
                    height: 40
                    Text { width: parent.width - logSwitch.width; anchors.verticalCenter: parent.verticalCenter
                        text: KLLocalized.text("LogNetwork"); color: KLColors.tableText; font.pixelSize: 14 }
                    SettingsSwitch {
                        id: logSwitch
                        objectName: "logSwitch"
                        checked: root.controller.logNetwork
                        onToggled: root.controller.setLogNetwork(checked)
                    }
                }
            }

            SettingsPanel {
                objectName: "accountPanel"
                opacity: root.controller.accountPanelOpacity
                Text {
                    objectName: "accountLabel"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideMiddle
                    text: root.controller.accountText
                    textFormat: Text.PlainText
                    color: "white"; font.pixelSize: 16; font.bold: true
                }
                Button {
                    id: signIn
                    objectName: "signInButton"
                    width: parent.width
                    height: 44
                    text: root.controller.signInButtonTitle
                    font.pixelSize: 16; font.bold: true
                    contentItem: Text { text: signIn.text; font: signIn.font; color: "white"; textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    background: BorderImage {
                        source: signIn.down ? "images/BlueGradientButtonDown.svg" : "images/BlueGradientButton.svg"
                        border.left: 6; border.right: 6; border.top: 6; border.bottom: 6
                    }
                    onClicked: root.controller.signInOrOutTapped()
                }
            }
        }
    }
}
