import QtQuick
import Tovren.Components
import Tovren.Core

// The feedback of the current command as one line: running, success or failure with
// the store's text; nothing while idle. It eases in and out with the phase (0.25 s),
// keeping the last text while it goes; faded out, it is hidden, so that its spinner
// stands.
Item {
    id: line

    readonly property bool shown: AppStore.commands.doorPhaseKind !== StoreCommands.Idle
    property int shownKind: PhaseFeedbackLine.Kind.Running
    property string shownText

    function follow() {
        const kind = AppStore.commands.doorPhaseKind;
        if (kind === StoreCommands.Idle)
            return;
        shownKind = kind === StoreCommands.Running ? PhaseFeedbackLine.Kind.Running
                  : kind === StoreCommands.Success ? PhaseFeedbackLine.Kind.Success
                  : PhaseFeedbackLine.Kind.Failed;
        shownText = AppStore.commands.doorPhaseText;
    }

    implicitHeight: shown ? feedback.implicitHeight : 0
    clip: true

    Behavior on implicitHeight {
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    Connections {
        target: AppStore.commands
        function onDoorPhaseChanged() {
            line.follow();
        }
    }
    Component.onCompleted: follow()

    PhaseFeedbackLine {
        id: feedback
        objectName: "feedbackLine"
        width: parent.width
        opacity: line.shown ? 1 : 0
        visible: opacity > 0
        kind: line.shownKind
        text: line.shownText

        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
    }
}
