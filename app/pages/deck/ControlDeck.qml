import QtQuick
import Tovren.Core
import Tovren.Pages

// The bottom of the home page's control layer: the command feedback, the two shortcut
// pills (lowered posture) and the deck card.
Column {
    id: deck

    property real layerProgress: 0
    property real shownProgress: 0
    property bool isActive: true
    property bool acPanel: false

    signal go(int target)
    signal openACPanel
    signal closeACPanelIfOpen

    DoorPhaseLine {
        width: parent.width
    }

    // The pills fold away as the layer rises: 10 points above a 46-point frame, both
    // shrinking to nothing.
    Item {
        id: shortcuts
        objectName: "shortcuts"
        width: parent.width
        height: (1 - deck.shownProgress) * (10 + 46)
        opacity: 1 - deck.shownProgress
        visible: height > 0.5
        enabled: HomeLayer.shortcutsTouchable(deck.layerProgress)
        clip: true

        Row {
            // The pills stay 46 high, centred in their shrinking frame.
            y: (1 - deck.shownProgress) * 10 + ((1 - deck.shownProgress) * 46 - 46) / 2
            width: parent.width
            spacing: 10

            ShortcutPill {
                objectName: "locationPill"
                width: (parent.width - 10) / 2
                height: 46
                symbol: "location.fill"
                title: "车辆位置"
                onClicked: deck.go(ShellPage.Location)
            }
            ShortcutPill {
                objectName: "tripsPill"
                width: (parent.width - 10) / 2
                height: 46
                symbol: "map"
                title: "行程记录"
                onClicked: deck.go(ShellPage.Trips)
            }
        }
    }

    DeckCard {
        width: parent.width
        layerProgress: deck.layerProgress
        shownProgress: deck.shownProgress
        isActive: deck.isActive
        acPanel: deck.acPanel
        onGo: target => deck.go(target)
        onOpenACPanel: deck.openACPanel()
        onTapped: deck.closeACPanelIfOpen()
    }
}
