import QtQuick
import Tovren.Pages

// A card of the vehicle pages: the card fill under a 1-point inner border.
Rectangle {
    color: Theme.cardFill
    border.width: 1
    border.color: Theme.hairline
}
