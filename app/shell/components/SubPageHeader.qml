import QtQuick
import Tovren.Components

// The header of a sub-page: its title centred on the whole width, a back button at the
// leading edge.
Item {
    id: header

    property string title
    property Item backdrop: null

    signal back

    implicitHeight: 6 + 44 + 4

    PlainText {
        anchors.centerIn: backButton
        anchors.horizontalCenterOffset: header.width / 2 - backButton.x - backButton.width / 2
        text: header.title
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }

    GlassIconButton {
        id: backButton
        objectName: "backButton"
        x: 20
        y: 6
        systemName: "chevron.left"
        iconSize: 16
        backdrop: header.backdrop
        onClicked: header.back()
    }
}
