import QtQuick
import Tovren.Components
import Tovren.Settings

// The actions the desktop offers outside the app: the instruction and one card per
// action, three to a row; the six not yet available are dimmed with a badge. The cards
// only inform: a tap does nothing.
Column {
    id: sheet

    spacing: 12

    Text {
        width: parent.width
        text: "前 10 个动作在启动器里右键澄途驭控即可运行；全部动作可在终端运行 TovrenCar intent 加动作名（--list 列出）"
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    Grid {
        id: grid
        objectName: "shortcutGrid"
        width: parent.width
        columns: 3
        columnSpacing: 10
        rowSpacing: 10

        readonly property real cellWidth: (width - 2 * columnSpacing) / 3

        Repeater {
            model: ShortcutCards.cards()

            delegate: ShortcutCard {}

            onItemAdded: (index, item) => {
                (item as ShortcutCard).width = Qt.binding(() => grid.cellWidth);
            }
        }
    }
}
