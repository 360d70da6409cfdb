import QtQuick
import Tovren.Components
import Tovren.Pages

// A round button face: a disc shaded from its top leading edge to its bottom trailing
// one in the primary text colour, under the card border.
Item {
    id: disc

    property real topOpacity: 0.14
    property real bottomOpacity: 0.04

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        // A vertical gradient turned a quarter to the left runs corner to corner.
        rotation: -45
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, disc.topOpacity)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, disc.bottomOpacity)
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.hairline
    }
}
