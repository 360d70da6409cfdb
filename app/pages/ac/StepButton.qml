import QtQuick
import Tovren.Components

// A temperature step: a chevron on a faint 40-point disc.
PressableButton {
    id: button

    property string symbol

    width: 40
    height: 40

    Rectangle {
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.08)

        Icon {
            anchors.centerIn: parent
            name: button.symbol
            size: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }
}
