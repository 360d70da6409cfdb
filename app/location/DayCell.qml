import QtQuick
import Tovren.Components

// One day of the week strip: its weekday label, its number and the mark of a day with
// trips, on the selection's fill when it is the day shown. A cell stays while the days
// change, so that the selection eases from one cell to the next over 0.2 s.
PressableButton {
    id: cell

    // {label, number, selected, future, hasTrips}.
    property var day: ({})
    // 1 on the selected day.
    property real selection: day.selected ? 1 : 0

    height: cellColumn.height + 14
    enabled: !day.future
    opacity: 1

    Behavior on selection {
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        objectName: "dayHighlight"
        width: cell.width
        height: cell.height
        radius: 12
        color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.12 * cell.selection)

        Column {
            id: cellColumn
            y: 7
            width: parent.width
            spacing: 3
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: cell.day.label ?? ""
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: cell.day.number ?? ""
                font.pixelSize: 15
                font.weight: cell.day.selected ? Font.Bold : Font.Medium
                color: cell.day.future ? Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b,
                                                 Theme.textSecondary.a * 0.4)
                                       : Theme.textPrimary
            }
            Rectangle {
                objectName: "dayMark"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 5
                height: 5
                radius: 2.5
                color: cell.day.hasTrips ? Theme.success : "transparent"
            }
        }
    }
}
