import QtQuick

// A text that rolls in from below when it changes (ease-out 0.6 s); the caller sets
// font and colour.
Item {
    id: rolling

    property string text
    property alias font: current.font
    property alias color: current.color

    implicitWidth: current.implicitWidth
    implicitHeight: current.implicitHeight
    clip: true

    Text {
        id: previous
        font: current.font
        color: current.color
        opacity: 0
    }
    Text {
        id: current
    }

    Component.onCompleted: current.text = text
    onTextChanged: {
        if (current.text === text)
            return;
        previous.text = current.text;
        current.text = text;
        roll.restart();
    }

    ParallelAnimation {
        id: roll
        NumberAnimation { target: current; property: "y"; from: rolling.height * 0.6; to: 0; duration: 600; easing.type: Easing.OutCubic }
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 600; easing.type: Easing.OutCubic }
        NumberAnimation { target: previous; property: "y"; from: 0; to: -rolling.height * 0.6; duration: 600; easing.type: Easing.OutCubic }
        NumberAnimation { target: previous; property: "opacity"; from: 1; to: 0; duration: 600; easing.type: Easing.OutCubic }
    }
}
