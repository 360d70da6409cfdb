import QtQuick
import Tovren.Components

// A single-line text field with a placeholder and no frame; the page draws what lies
// around it. Input hints only: what is typed is checked by the rules, not here.
FocusScope {
    id: field

    property alias text: input.text
    property alias font: input.font
    property alias color: input.color
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias horizontalAlignment: input.horizontalAlignment
    property string placeholderText
    property color placeholderTextColor: Theme.textTertiary
    property real topPadding: 8
    property real bottomPadding: 8

    signal textEdited

    implicitWidth: 200
    implicitHeight: input.implicitHeight + topPadding + bottomPadding
    activeFocusOnTab: true

    TextInput {
        id: input
        focus: true
        anchors.fill: parent
        anchors.topMargin: field.topPadding
        anchors.bottomMargin: field.bottomPadding
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        passwordCharacter: "•"
        onTextEdited: field.textEdited()
    }

    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: input.horizontalAlignment
        visible: input.text.length === 0 && input.preeditText.length === 0
        text: field.placeholderText
        font: input.font
        color: field.placeholderTextColor
        elide: Text.ElideRight
    }

    TapHandler {
        onTapped: field.forceActiveFocus()
    }
}
