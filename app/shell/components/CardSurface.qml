import QtQuick
import Tovren.Components

// A card of the pages: the card fill with a 1-point hairline drawn inside its edge.
Rectangle {
    color: Theme.cardFill
    border.width: 1
    border.color: Theme.hairline
}
