import QtQuick
import Tovren.Components

// One action of a confirmation dialog, under a hairline.
Column {
    id: action

    required property string modelData
    property bool danger: false

    signal clicked

    Rectangle {
        width: action.width
        height: 1
        color: Theme.hairline
    }
    PressableButton {
        width: action.width
        height: 57
        onClicked: action.clicked()
        PlainText {
            width: action.width
            height: 57
            text: action.modelData
            font.pixelSize: 19
            color: action.danger ? Theme.danger : Theme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
