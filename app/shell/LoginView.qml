import QtQuick
import QtQuick.Window
import Tovren.Components
import Tovren.Core
import Tovren.Shell

// The page shown while nobody is signed in: mobile number, SMS code, login.
Flickable {
    id: page

    contentWidth: width
    contentHeight: column.height
    boundsBehavior: Flickable.StopAtBounds
    // The page takes the keys, so that Enter logs in from a field or from none.
    focus: true

    Keys.onReturnPressed: page.submit()
    Keys.onEnterPressed: page.submit()

    function submit() {
        if (!AppStore.isLoggingIn)
            form.login();
    }

    LoginForm {
        id: form
        store: AppStore
    }

    Column {
        id: column
        width: page.width
        bottomPadding: 30

        // The car, fading into the page at its lower edge. The picture covers the whole
        // area at any width, its shape kept, centred, what overflows cut off.
        Item {
            width: parent.width
            height: 290
            clip: true
            Image {
                objectName: "heroCar"
                anchors.fill: parent
                source: "images/HeroCar.png"
                sourceSize.width: width * Screen.devicePixelRatio
                sourceSize.height: height * Screen.devicePixelRatio
                fillMode: Image.PreserveAspectCrop
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(Theme.backgroundColor.r, Theme.backgroundColor.g, Theme.backgroundColor.b, 0.3) }
                    GradientStop { position: 0.5; color: "transparent" }
                    GradientStop { position: 1; color: Theme.backgroundColor }
                }
            }
        }

        Column {
            width: parent.width
            leftPadding: 24
            rightPadding: 24
            topPadding: 24
            spacing: 6
            PlainText {
                text: "澄途驭控"
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PlainText {
                text: "星穹车联 · 远程车控"
                font.pixelSize: 12
                font.weight: Font.Medium
                font.letterSpacing: 2
                color: Theme.textTertiary
            }
        }

        Column {
            id: fields
            width: parent.width
            leftPadding: 24
            rightPadding: 24
            topPadding: 26
            spacing: 6
            readonly property real innerWidth: width - 48

            Column {
                spacing: 8
                PlainText {
                    text: "手机号"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    font.letterSpacing: 1.2
                    color: Theme.textSecondary
                }
                InputField {
                    objectName: "phoneField"
                    width: fields.innerWidth
                    text: form.phone
                    onTextEdited: form.phone = text
                    placeholderText: "请输入手机号"
                    placeholderTextColor: Theme.textTertiary
                    inputMethodHints: Qt.ImhDialableCharactersOnly | Qt.ImhNoPredictiveText
                    font.pixelSize: 17
                    color: Theme.textPrimary
                }
            }
            Rectangle {
                width: fields.innerWidth
                height: 17
                color: "transparent"
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: Theme.hairline }
            }
            Column {
                spacing: 8
                PlainText {
                    text: "短信验证码"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    font.letterSpacing: 1.2
                    color: Theme.textSecondary
                }
                Row {
                    spacing: 12
                    InputField {
                        objectName: "codeField"
                        width: fields.innerWidth - codeButton.width - 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: form.code
                        onTextEdited: form.code = text
                        placeholderText: "请输入验证码"
                        placeholderTextColor: Theme.textTertiary
                        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                        font.pixelSize: 17
                        color: Theme.textPrimary
                    }
                    PressableButton {
                        id: codeButton
                        objectName: "codeButton"
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: form.codeButtonEnabled
                        opacity: 1
                        onClicked: form.sendCode()
                        PlainText {
                            text: form.codeButtonLabel
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: form.codeButtonEnabled ? Theme.textPrimary : Theme.textSecondary
                            topPadding: 8
                            bottomPadding: 8
                        }
                    }
                }
            }
            Rectangle {
                width: fields.innerWidth
                height: 17
                color: "transparent"
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: Theme.hairline }
            }
            // The keychain could not be read at start: a session stored there is kept
            // for a start that can read it.
            PlainText {
                objectName: "keychainError"
                visible: AppStore.keychainError.length > 0
                width: fields.innerWidth
                wrapMode: Text.Wrap
                text: AppStore.keychainError
                font.pixelSize: 13
                color: Theme.danger
            }
            PlainText {
                objectName: "smsHint"
                visible: form.smsHint.length > 0
                text: form.smsHint
                font.pixelSize: 13
                color: Theme.success
            }
            PlainText {
                objectName: "smsError"
                visible: form.smsError.length > 0
                width: fields.innerWidth
                wrapMode: Text.Wrap
                text: form.smsError
                font.pixelSize: 13
                color: Theme.danger
            }
            PlainText {
                objectName: "loginError"
                visible: AppStore.loginError.length > 0
                width: fields.innerWidth
                wrapMode: Text.Wrap
                text: AppStore.loginError
                font.pixelSize: 13
                color: Theme.danger
            }
        }

        Item {
            width: parent.width
            height: 22 + loginButton.height
            PressableButton {
                id: loginButton
                objectName: "loginButton"
                x: 24
                y: 22
                width: parent.width - 48
                height: 54
                enabled: !AppStore.isLoggingIn
                opacity: 1
                onClicked: form.login()
                Rectangle {
                    width: loginButton.width
                    height: 54
                    radius: 16
                    color: Theme.textPrimary
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Spinner {
                            visible: AppStore.isLoggingIn
                            width: 20
                            height: 20
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.backgroundColor
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: AppStore.isLoggingIn ? "登录中…" : "登录"
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: Theme.backgroundColor
                        }
                    }
                }
            }
        }

        PlainText {
            objectName: "loginNote"
            anchors.horizontalCenter: parent.horizontalCenter
            // Lines of about even length within 44 points of each side.
            width: TextWrap.balancedWidth(text, font, parent.width - 88)
            topPadding: 18
            text: "使用沃岚汽车 App 同一手机号登录 · 登录后自动初始化车控凭证"
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
