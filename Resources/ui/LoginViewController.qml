import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// The sign-in screen: e-mail and password, the error line, the terms box when newer terms wait to be
// accepted, the sign-in button with its activity indicator, and the way to the sign-up form.
Item {
    id: root
    required property KLLoginViewController controller

    Connections {
        target: root.controller
        function onCloseKeyboard() { root.forceActiveFocus() }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#3b3b3b" }
            GradientStop { position: 1; color: "#141414" }
        }
    }
    // A tap beside the fields ends editing.
    MouseArea { anchors.fill: parent; onClicked: root.forceActiveFocus() }

    Item {
        id: container
        objectName: "loginContainer"
        readonly property real restY: 26
        readonly property real raisedY: -20
        width: parent.width
        height: form.implicitHeight
        y: restY + (raisedY - restY) * root.controller.containerRaise

        Column {
            id: form
            x: 20
            width: parent.width - 40
            spacing: 8

            Text {
                text: KLLocalized.text("Email")
                textFormat: Text.PlainText
                color: KLColors.tableText
                font.pixelSize: 13; font.bold: true
            }
            FormTextField {
                id: usernameField
                objectName: "usernameField"
                width: parent.width
                text: root.controller.username
                placeholder: KLLocalized.text("EmailPlaceholder")
                inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                onEdited: (text) => root.controller.username = text
                onEditingBegan: root.controller.textFieldDidBeginEditing()
                onEditingEnded: root.controller.textFieldDidEndEditing()
                onReturnPressed: passwordField.input.forceActiveFocus()
            }
            Item { width: 1; height: 2 }
            Text {
                text: KLLocalized.text("Password")
                textFormat: Text.PlainText
                color: KLColors.tableText
                font.pixelSize: 13; font.bold: true
            }
            FormTextField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                secure: true
                text: root.controller.password
                placeholder: KLLocalized.text("PasswordPlaceholder")
                onEdited: (text) => root.controller.password = text
                onEditingBegan: root.controller.textFieldDidBeginEditing()
                onEditingEnded: root.controller.textFieldDidEndEditing()
                onReturnPressed: root.controller.signIn()
            }
            Text {
                objectName: "errorLabel"
                visible: root.controller.errorVisible
                width: parent.width
                text: root.controller.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#ff7a6e"
                font.pixelSize: 14; font.bold: true
            }
            Rectangle {
                id: tosBox
                objectName: "tosBox"
                visible: root.controller.tosVisible
                width: parent.width
                height: tosColumn.implicitHeight + 20
                radius: 8
                color: "#26ffffff"
                border.color: "#50ffffff"
                Column {
                    id: tosColumn
                    x: 10; y: 10
                    width: parent.width - 20
                    spacing: 8
                    TickButton {
                        objectName: "tosAcceptedButton"
                        width: parent.width
                        selected: root.controller.tosAccepted
                        label: KLLocalized.text("AcceptTerms")
                        onToggled: root.controller.toggleTOSAccepted()
                    }
                    Row {
                        x: 34
                        spacing: 14
                        LinkButton {
                            objectName: "termsOfUseLink"
                            text: KLLocalized.text("TermsOfUse")
                            onClicked: root.controller.showTermsOfUse()
                        }
                        LinkButton {
                            objectName: "privacyPolicyLink"
                            text: KLLocalized.text("PrivacyPolicy")
                            onClicked: root.controller.showPrivacyPolicy()
                        }
                    }
                }
            }
            Item { width: 1; height: 4 }
            Item {
                id: buttonView
                width: parent.width
                height: 44
                GradientButton {
                    objectName: "signInButton"
                    width: parent.width
                    text: KLLocalized.text("SignIn")
                    enabled: root.controller.signInEnabled
                    onClicked: root.controller.signIn()
                }
                BusyIndicator {
                    objectName: "activityIndicator"
                    visible: root.controller.activityVisible
                    running: visible
                    anchors.right: parent.right; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28; height: 28
                }
            }
            Item { width: 1; height: 6 }
            LinkButton {
                objectName: "joinButton"
                visible: root.controller.joinVisible
                anchors.horizontalCenter: parent.horizontalCenter
                text: KLLocalized.text("Join")
                font.pixelSize: 15
                onClicked: root.controller.join()
            }
        }
    }
}
