import QtQuick
import Tovren.Components
import Tovren.Settings

// The actions the desktop offers outside the app: the instruction and one card per
// action, three to a row; the six not yet available are dimmed with a badge. The cards
// only inform: a tap does nothing.
Column {
    id: sheet

    spacing: 12

    PlainText {
        objectName: "shortcutsNote"
        width: parent.width
        text: ShortcutCards.note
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

        // The height of the row that begins with the card at `first`: its tallest card's.
        function rowHeight(first: int): real {
            let tallest = 0;
            for (let i = first; i < first + grid.columns; ++i) {
                const card = cards.itemAt(i) as ShortcutCard;
                if (card)
                    tallest = Math.max(tallest, card.implicitHeight);
            }
            return tallest;
        }

        Repeater {
            id: cards
            model: ShortcutCards.cards()

            delegate: ShortcutCard {}

            onItemAdded: (index, item) => {
                (item as ShortcutCard).width = Qt.binding(() => grid.cellWidth);
                // Each card fills its cell: bound again as each of its row arrives, so
                // that every binding sees the whole row.
                const first = index - index % grid.columns;
                for (let i = first; i <= index; ++i) {
                    const card = cards.itemAt(i) as ShortcutCard;
                    if (card)
                        card.height = Qt.binding(() => grid.rowHeight(first));
                }
            }
        }
    }
}
