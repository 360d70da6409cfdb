import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Pages

// The home page's top bar: the car's name (to the detail page) and the gear (to the
// settings).
Item {
    id: bar

    // What the glass of the gear blurs.
    property Item backdrop: null

    signal detailRequested
    signal settingsRequested

    implicitHeight: Math.max(nameButton.height, gear.height)

    PressableButton {
        id: nameButton
        objectName: "carNameButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(nameRow.implicitWidth, bar.width - gear.width - 16 - 24) + 24
        height: nameRow.implicitHeight + 16
        onClicked: bar.detailRequested()

        CardSurface {
            width: nameButton.width
            height: nameButton.height
            radius: 14
        }
        Row {
            id: nameRow
            x: 12
            y: 8
            spacing: 6

            PlainText {
                id: name
                objectName: "carName"
                width: Math.min(implicitWidth, bar.width - gear.width - 16 - 24 - 6 - chevron.width)
                anchors.verticalCenter: parent.verticalCenter
                text: Theme.carDisplayName(Settings.customCarName, AppStore.carName)
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Icon {
                id: chevron
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                name: "chevron.down"
                size: 11
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
        }
    }

    GlassIconButton {
        id: gear
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        systemName: "gearshape"
        iconSize: 16
        backdrop: bar.backdrop
        onClicked: bar.settingsRequested()
    }
}
