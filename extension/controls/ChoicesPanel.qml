pragma ComponentBehavior: Bound

import QtQuick
import Tovren.Widgets.Controls

// What the widget program can show, where nothing else offers it: a row for each widget
// size to add and one for the controls window; a tap chooses it.
Rectangle {
    id: panel

    property WidgetChoices choices

    readonly property color ink: Qt.rgba(0.09, 0.09, 0.10, 1)
    readonly property color sub: Qt.rgba(0.36, 0.36, 0.36, 1)
    readonly property real margin: 20

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 2 * margin
    color: "white"
    radius: 24

    Column {
        id: column

        x: panel.margin
        y: panel.margin
        width: panel.width - 2 * panel.margin
        spacing: 10

        Text {

            textFormat: Text.PlainText
            width: parent.width
            text: panel.choices ? panel.choices.title : ""
            color: panel.ink
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            bottomPadding: 4
            text: panel.choices ? panel.choices.note : ""
            color: panel.sub
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Repeater {
            model: panel.choices

            delegate: Rectangle {
                id: row

                required property int index
                required property string label

                objectName: "choice" + index
                width: column.width
                height: 48
                radius: 14
                color: tap.pressed ? Qt.rgba(0.09, 0.09, 0.10, 0.12) : Qt.rgba(0.09, 0.09, 0.10, 0.06)

                Accessible.role: Accessible.Button
                Accessible.name: row.label

                Text {

                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    width: parent.width - 32
                    text: row.label
                    color: panel.ink
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                MouseArea {
                    id: tap

                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.choices.choose(row.index)
                }
            }
        }
    }
}
