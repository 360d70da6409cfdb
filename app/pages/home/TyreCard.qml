import QtQuick
import Tovren.Pages

// The tyre card: pressure and temperature of the four wheels in wheel order, divided
// by short lines.
CardSurface {
    id: card

    property StatusCardsModel readings

    readonly property real cellWidth: (width - 16 - 3) / 4

    radius: 14
    implicitHeight: cells.height + 14

    Row {
        id: cells
        x: 8
        y: 7
        height: 26

        Repeater {
            model: 4
            delegate: TyreCell {}

            // Every cell but the first stands after a divider, one point wider for it.
            onItemAdded: (index, item) => {
                const cell = item as TyreCell;
                cell.objectName = "tyre" + index;
                cell.divided = index > 0;
                cell.width = Qt.binding(() => card.cellWidth + (cell.divided ? 1 : 0));
                cell.wheel = Qt.binding(() => card.wheel(index));
            }
        }
    }

    function wheel(index: int): var {
        return readings ? readings.tyres[index] : ({position: "", pressure: "—", unit: "", temperature: ""});
    }
}
