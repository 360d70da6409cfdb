pragma ComponentBehavior: Bound

import QtQuick
import Tovren.Components
import Tovren.Widgets.Controls

// The ten car controls as tiles, five to a row: a toggle shows its state (mint while
// on) and a button its action; a tap runs the control. A tile whose command runs is
// dimmed and takes no taps.
Rectangle {
    id: panel

    property WidgetControls controls

    readonly property color ink: Qt.rgba(0.09, 0.09, 0.10, 1)
    readonly property color mint: Qt.rgba(0.12, 0.62, 0.35, 1)
    readonly property real tileSize: 92
    readonly property real margin: 16

    implicitWidth: grid.implicitWidth + 2 * margin
    implicitHeight: grid.implicitHeight + 2 * margin
    color: "white"
    radius: 24

    Grid {
        id: grid

        anchors.centerIn: parent
        columns: 5
        spacing: 10

        Repeater {
            model: panel.controls

            delegate: Rectangle {
                id: tile

                required property int index
                required property string label
                required property string symbol
                required property bool isToggle
                required property bool value
                required property bool running
                readonly property bool on: tile.isToggle && tile.value

                objectName: "controlTile" + index
                width: panel.tileSize
                height: panel.tileSize
                radius: 20
                color: tile.on ? panel.mint : Qt.rgba(0.09, 0.09, 0.10, 0.06)
                opacity: tile.running ? 0.4 : 1

                Accessible.role: tile.isToggle ? Accessible.CheckBox : Accessible.Button
                Accessible.name: tile.label
                Accessible.checkable: tile.isToggle
                Accessible.checked: tile.on

                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 18
                    name: tile.symbol
                    size: 26
                    color: tile.on ? "white" : panel.ink
                }

                PlainText {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 6
                    anchors.bottomMargin: 14
                    text: tile.label
                    color: tile.on ? "white" : panel.ink
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                }

                MouseArea {
                    anchors.fill: parent
                    enabled: !tile.running
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.controls.trigger(tile.index)
                }
            }
        }
    }
}
