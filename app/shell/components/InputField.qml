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
    property int horizontalAlignment: TextInput.AlignLeft
    property string placeholderText
    property color placeholderTextColor: Theme.textTertiary
    property real topPadding: 8
    property real bottomPadding: 8

    // Empty and centred, the caret stands where the placeholder begins, not in its
    // middle.
    readonly property bool caretBeforePlaceholder: input.text.length === 0 && input.preeditText.length === 0
                                                   && horizontalAlignment === TextInput.AlignHCenter
                                                   && placeholderText.length > 0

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
        horizontalAlignment: field.caretBeforePlaceholder ? TextInput.AlignLeft : field.horizontalAlignment
        leftPadding: field.caretBeforePlaceholder ? Math.max(0, (width - placeholder.contentWidth) / 2 - 3) : 0
        clip: true
        selectByMouse: true
        passwordCharacter: "•"
        onTextEdited: field.textEdited()
    }

    PlainText {
        id: placeholder
        objectName: "placeholder"
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: field.horizontalAlignment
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
