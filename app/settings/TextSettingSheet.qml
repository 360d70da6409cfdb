import QtQuick
import Tovren.Components

// A sheet that edits one stored text: the label, the field at the trailing end (at most
// `fieldWidth` wide) and the note. Every keystroke is handed on through `edited`
// unchanged; `text` follows what is stored. Further children come after the note.
Column {
    id: sheet

    property string label
    property string text
    property string placeholder
    property string note
    property real fieldWidth: 170
    property int fieldPixelSize: 15
    property int fieldWeight: Font.DemiBold
    property string fieldFamily
    property alias field: input
    default property alias extra: more.data

    signal edited(string text)

    spacing: 6

    Item {
        width: parent.width
        height: input.height

        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.label
            font.pixelSize: 15
            color: Theme.textPrimary
        }
        InputField {
            id: input
            objectName: "settingField"
            anchors.right: parent.right
            width: Math.min(sheet.fieldWidth, parent.width - 100)
            horizontalAlignment: TextInput.AlignRight
            font.pixelSize: sheet.fieldPixelSize
            font.weight: sheet.fieldWeight
            color: Theme.textPrimary
            placeholderText: sheet.placeholder
            inputMethodHints: Qt.ImhNoPredictiveText
            text: sheet.text
            onTextEdited: sheet.edited(text)
            Component.onCompleted: {
                if (sheet.fieldFamily.length > 0)
                    font.family = sheet.fieldFamily;
            }
        }
    }
    PlainText {
        width: parent.width
        text: sheet.note
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    Column {
        id: more
        width: parent.width
    }
}
