import QtQuick
import QtQuick.Controls.Basic
import KLMobile

// The sign-up form: names, e-mail, password twice, personal URL, country, the two tick boxes with the
// terms and privacy links, Continue; the keyboard toolbar (Previous, Next, Done) slides up from the
// bottom while a field is edited. Field numbers are the controller's Control values.
Item {
    id: root
    required property KLJoinViewController controller
    readonly property var fields: [firstNameField, lastNameField, emailField, passwordField, retypePasswordField,
                                   personalURLField]

    function invalid(control) { return Array.from(root.controller.invalidControls).indexOf(control) >= 0 }
    function began(field, item) {
        root.controller.fieldDidBeginEditing(field, item.mapToItem(form, 0, 0).y + form.y)
    }

    Connections {
        target: root.controller
        function onCloseKeyboard() { root.forceActiveFocus() }
        function onFocusRequested(field) { root.fields[field].input.forceActiveFocus() }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#353535" }
            GradientStop { position: 1; color: "#161616" }
        }
    }

    Flickable {
        id: flick
        objectName: "joinScrollView"
        anchors.fill: parent
        anchors.bottomMargin: toolbar.height * root.controller.keyboardToolbarShown
        contentWidth: width
        contentHeight: form.height + 2 * form.y
        contentY: Math.min(root.controller.scrollOffset, Math.max(0, contentHeight - height))
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        MouseArea { width: flick.contentWidth; height: flick.contentHeight; onClicked: root.forceActiveFocus() }

        Column {
            id: form
            x: 16; y: 12
            width: flick.width - 32
            spacing: 9

            Row {
                width: parent.width
                spacing: 8
                FormTextField {
                    id: firstNameField
                    objectName: "firstNameField"
                    width: (parent.width - parent.spacing) / 2
                    text: root.controller.fieldTexts[0]
                    placeholder: KLLocalized.text("FirstName")
                    invalid: root.invalid(0)
                    invalidImage: root.controller.invalidMarkImage(width)
                    onEdited: (text) => root.controller.setFieldText(0, text)
                    onEditingBegan: root.began(0, firstNameField)
                    onEditingEnded: root.controller.fieldDidEndEditing(0)
                    onReturnPressed: root.controller.next()
                }
                FormTextField {
                    id: lastNameField
                    objectName: "lastNameField"
                    width: (parent.width - parent.spacing) / 2
                    text: root.controller.fieldTexts[1]
                    placeholder: KLLocalized.text("LastName")
                    invalid: root.invalid(1)
                    invalidImage: root.controller.invalidMarkImage(width)
                    onEdited: (text) => root.controller.setFieldText(1, text)
                    onEditingBegan: root.began(1, lastNameField)
                    onEditingEnded: root.controller.fieldDidEndEditing(1)
                    onReturnPressed: root.controller.next()
                }
            }
            FormTextField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                text: root.controller.fieldTexts[2]
                placeholder: KLLocalized.text("Email")
                inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                invalid: root.invalid(2)
                invalidImage: root.controller.invalidMarkImage(width)
                onEdited: (text) => root.controller.setFieldText(2, text)
                onEditingBegan: root.began(2, emailField)
                onEditingEnded: root.controller.fieldDidEndEditing(2)
                onReturnPressed: root.controller.next()
            }
            FormTextField {
                id: passwordField
                objectName: "joinPasswordField"
                width: parent.width
                secure: true
                text: root.controller.fieldTexts[3]
                placeholder: KLLocalized.text("Password") + " (" + KLLocalized.text("PasswordHint") + ")"
                invalid: root.invalid(3)
                invalidImage: root.controller.invalidMarkImage(width)
                onEdited: (text) => root.controller.setFieldText(3, text)
                onEditingBegan: root.began(3, passwordField)
                onEditingEnded: root.controller.fieldDidEndEditing(3)
                onReturnPressed: root.controller.next()
            }
            FormTextField {
                id: retypePasswordField
                objectName: "retypePasswordField"
                width: parent.width
                secure: true
                text: root.controller.fieldTexts[4]
                placeholder: KLLocalized.text("RetypePassword")
                invalid: root.invalid(4)
                invalidImage: root.controller.invalidMarkImage(width)
                onEdited: (text) => root.controller.setFieldText(4, text)
                onEditingBegan: root.began(4, retypePasswordField)
                onEditingEnded: root.controller.fieldDidEndEditing(4)
                onReturnPressed: root.controller.next()
            }
            FormTextField {
                id: personalURLField
                objectName: "personalURLField"
                width: parent.width
                text: root.controller.fieldTexts[5]
                placeholder: KLLocalized.text("PersonalURL") + " (" + KLLocalized.text("PersonalURLHint") + ")"
                inputHints: Qt.ImhNoAutoUppercase | Qt.ImhPreferLowercase
                invalid: root.invalid(5)
                invalidImage: root.controller.invalidMarkImage(width)
                onEdited: (text) => root.controller.setFieldText(5, text)
                onEditingBegan: root.began(5, personalURLField)
                onEditingEnded: root.controller.fieldDidEndEditing(5)
                onReturnPressed: root.controller.done()
            }
            Rectangle {
                objectName: "countryButton"
                width: parent.width
                height: 34
                radius: 6
                color: countryArea.pressed ? KLColors.navigationBarTint : "#2a2a2a"
                border.color: "#5a5a5a"
                Text {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: KLLocalized.text("Country")
                    textFormat: Text.PlainText
                    color: KLColors.tableText
                    font.pixelSize: 15
                }
                Text {
                    anchors.right: chevron.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: KLLocalized.text("UnitedStates")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 15; font.bold: true
                }
                Image {
                    id: chevron
                    anchors.right: parent.right; anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    source: "images/DisclosureIndicator.svg"
                    sourceSize.width: 10; sourceSize.height: 14
                }
                MouseArea { id: countryArea; anchors.fill: parent; onClicked: root.controller.chooseCountry() }
            }
            TickButton {
                objectName: "receiveEmailsButton"
                width: parent.width
                selected: root.controller.receiveEmails
                label: KLLocalized.text("ReceiveEmails")
                onToggled: root.controller.toggleReceiveEmails()
            }
            Column {
                width: parent.width
                spacing: 2
                TickButton {
                    objectName: "agreementButton"
                    width: parent.width
                    selected: root.controller.agreement
                    label: KLLocalized.text("Agreement")
                    invalid: root.invalid(6)
                    invalidImage: root.controller.invalidMarkImage(24)
                    onToggled: root.controller.toggleAgreement()
                }
                Flow {
                    x: 34
                    width: parent.width - x
                    spacing: 5
                    LinkButton {
                        objectName: "termsOfServiceButton"
                        text: KLLocalized.text("TermsOfUse")
                        onClicked: root.controller.showTermsOfUse()
                    }
                    Text {
                        text: KLLocalized.text("And")
                        textFormat: Text.PlainText
                        color: "#e6e6e6"
                        font.pixelSize: 14
                    }
                    LinkButton {
                        objectName: "privacyPolicyButton"
                        text: KLLocalized.text("PrivacyPolicy")
                        onClicked: root.controller.showPrivacyPolicy()
                    }
                }
            }
            GradientButton {
                objectName: "continueButton"
                width: parent.width
                text: KLLocalized.text("Continue")
                onClicked: root.controller.continueTapped()
            }
        }
    }

    Rectangle {
        id: toolbar
        objectName: "keyboardToolbar"
        width: parent.width
        height: 44
        y: parent.height - height * root.controller.keyboardToolbarShown
        visible: root.controller.keyboardToolbarShown > 0
        gradient: Gradient {
            GradientStop { position: 0; color: "#5c5c5c" }
            GradientStop { position: 1; color: "#2e2e2e" }
        }
        Rectangle { width: parent.width; height: 1; color: "#888888" }
        Row {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            ToolbarButton {
                objectName: "previousButton"
                text: KLLocalized.text("Previous")
                enabled: root.controller.previousEnabled
                onClicked: root.controller.previous()
            }
            ToolbarButton {
                objectName: "nextButton"
                text: KLLocalized.text("Next")
                enabled: root.controller.nextEnabled
                onClicked: root.controller.next()
            }
        }
        ToolbarButton {
            objectName: "doneButton"
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: KLLocalized.text("Done")
            highlighted: true
            onClicked: root.controller.done()
        }
    }
}
