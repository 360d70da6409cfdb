import QtQuick
import Tovren.Components
import Tovren.Settings

// The selected ids as rows of 44 points, 8 apart, reordered by dragging a row's handle
// (≡) after a long press of 0.18 s. The handle keeps the touch from the moment it is
// pressed, so neither the sheet's scroll nor its drag-down takes it; a long press
// elsewhere on a row does nothing. The lifted row follows the finger, a little larger,
// with a shadow, over the others, which slide into their new places.
Item {
    id: list

    property alias model: rows.model
    property ReorderModel reorder

    implicitHeight: Math.max(0, rows.count * 52 - 8)

    Repeater {
        id: rows

        delegate: ReorderRow {}

        onItemAdded: (index, item) => {
            const row = item as ReorderRow;
            row.reorder = list.reorder;
            row.width = Qt.binding(() => list.width);
        }
    }
}
