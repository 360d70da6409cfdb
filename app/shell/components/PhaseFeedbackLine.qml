import QtQuick
import Tovren.Components

// One status line of an operation: a spinner, a success or failure mark, or nothing
// (note), followed by the text, centred on the full width, on a capsule of the page's
// colour that keeps it legible over the 3D car.
Item {
    id: line

    enum Kind {
        Running,
        Success,
        Failed,
        Note
    }

    property int kind: PhaseFeedbackLine.Kind.Note
    property string text

    readonly property color textColor: kind === PhaseFeedbackLine.Kind.Success ? Theme.success
                                     : kind === PhaseFeedbackLine.Kind.Failed ? Theme.danger : Theme.textSecondary

    implicitHeight: Math.max(row.implicitHeight, 20)

    Rectangle {
        objectName: "backing"
        anchors.centerIn: row
        width: Math.min(row.width + 20, line.width)
        height: line.height
        radius: height / 2
        color: Theme.backgroundColor
        opacity: 0.85
    }

    Row {
        id: row
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, line.width)
        spacing: 8

        Spinner {
            visible: line.kind === PhaseFeedbackLine.Kind.Running
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.textTertiary
        }
        Icon {
            visible: line.kind === PhaseFeedbackLine.Kind.Success || line.kind === PhaseFeedbackLine.Kind.Failed
            anchors.verticalCenter: parent.verticalCenter
            name: line.kind === PhaseFeedbackLine.Kind.Success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            size: 15
            color: line.textColor
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, line.width - 26)
            text: line.text
            font.pixelSize: 13
            font.weight: Font.Medium
            color: line.textColor
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
