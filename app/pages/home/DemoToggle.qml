import QtQuick
import Tovren.Pages

// A toggle of the demo panel: its title and state word, flipped by a tap; dimmed and
// deaf while the car follows the status.
DemoTile {
    id: tile

    required property DemoMode demo
    required property int toggle
    readonly property var entry: demo.toggles[toggle]

    objectName: "demoToggle" + toggle
    enabled: !demo.followReal
    title: entry.title
    word: entry.word
    on: entry.on
    onClicked: demo.flip(toggle)
}
