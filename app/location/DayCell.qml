import QtQuick
import Tovren.Components

// One day of the week strip: its weekday label, its number and the mark of a day with
// trips, on the selection's fill when it is the day shown. A cell stays while the days
// change, so that the selection eases from one cell to the next over 0.2 s, and the
// number's weight with it (bold when selected, medium otherwise).
PressableButton {
    id: cell

    // {label, number, selected, future, hasTrips}.
    property var day: ({})
    // 1 on the selected day.
    property real selection: day.selected ? 1 : 0

    readonly property color numberColor: day.future ? Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                                            Theme.textSecondary.b, Theme.textSecondary.a * 0.4)
                                                  : Theme.textPrimary

    height: cellColumn.height + 14
    enabled: !day.future
    opacity: 1

    Behavior on selection {
        NumberAnimation { id: selectionEase; duration: 200; easing.type: Easing.InOutQuad }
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
            // The number in both weights, one fading into the other.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.max(medium.implicitWidth, bold.implicitWidth)
                height: Math.max(medium.implicitHeight, bold.implicitHeight)

                PlainText {
                    id: medium
                    objectName: "number"
                    anchors.centerIn: parent
                    text: cell.day.number ?? ""
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: cell.numberColor
                    opacity: 1 - cell.selection
                    visible: opacity > 0
                }
                PlainText {
                    id: bold
                    objectName: "numberBold"
                    anchors.centerIn: parent
                    text: cell.day.number ?? ""
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: cell.numberColor
                    opacity: cell.selection
                    visible: opacity > 0
                }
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
