import QtQuick
import Tovren.Components

// The divider between two rows of a card.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.12)
}
