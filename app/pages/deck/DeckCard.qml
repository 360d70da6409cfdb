import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Pages

// The deck card: the command row over the control grid, or, while the A/C panel is
// open, the A/C card grown out of the grid's A/C tile (its rectangle moves from the
// tile's to its own, and back into the tile when it closes). A tap on the card outside
// the A/C card and its margin reports `tapped`; the A/C card and its margin keep
// taps. While the A/C card is open, 154 points of padding under the card lift it higher
// on the page; the padding comes and goes with the same spring.
Item {
    id: deckCard

    property real layerProgress: 0
    property real shownProgress: 0
    property bool isActive: true
    property bool acPanel: false

    signal go(int target)
    signal openACPanel
    signal tapped

    // 0 with the command panel, 1 with the A/C card; the spring moves between.
    property real grow: acPanel ? 1 : 0
    // Where the A/C card grows from and shrinks into: the A/C tile, in card coordinates.
    property rect tileRect: Qt.rect(width / 2, 0, 0, 0)
    readonly property rect cardRect: Qt.rect(16, 16, width - 32, acCard.height)

    function mix(from: real, to: real): real {
        return from + (to - from) * grow;
    }

    // The room kept under the card: 154 points with the A/C card, none without.
    readonly property real bottomPadding: 154 * grow

    implicitHeight: 12 + card.height + bottomPadding

    Behavior on grow {
        SpringNumberAnimation {
            response: 0.48
            damping: 0.86
        }
    }

    onAcPanelChanged: tileRect = grid.acTileRect(card)

    Item {
        id: card
        objectName: "deckCard"
        y: 12
        width: parent.width
        height: deckCard.mix(commandPanel.implicitHeight, deckCard.cardRect.height + 32)

        SoftShadow {
            anchors.fill: parent
            radius: 32
            blur: 16
            offset: Qt.point(0, 8)
        }
        CardSurface {
            anchors.fill: parent
            radius: 32
        }
        MouseArea {
            anchors.fill: parent
            onClicked: deckCard.tapped()
        }

        Column {
            id: commandPanel
            objectName: "commandPanel"
            width: parent.width
            opacity: 1 - deckCard.grow
            visible: opacity > 0
            enabled: !deckCard.acPanel

            ControlDeckModel {
                id: deckModel
                store: AppStore
            }

            CommandRow {
                x: 22
                width: parent.width - 44
                height: implicitHeight + 32
                deck: deckModel
                isActive: deckCard.isActive
            }

            ControlPanelView {
                id: grid
                objectName: "controlGrid"
                width: parent.width
                height: deckCard.shownProgress * 224
                opacity: deckCard.shownProgress
                clip: true
                enabled: HomeLayer.controlGridTouchable(deckCard.layerProgress)
                hasACPanel: true
                onGo: target => deckCard.go(target)
                onOpenACPanel: deckCard.openACPanel()
            }
        }

        // The A/C card and its 16-point margin: taps stop here.
        MouseArea {
            anchors.fill: parent
            enabled: deckCard.acPanel
        }

        Item {
            id: growing
            objectName: "acGrow"
            x: deckCard.mix(deckCard.tileRect.x, deckCard.cardRect.x)
            y: deckCard.mix(deckCard.tileRect.y, deckCard.cardRect.y)
            width: deckCard.mix(deckCard.tileRect.width, deckCard.cardRect.width)
            height: deckCard.mix(deckCard.tileRect.height, deckCard.cardRect.height)
            opacity: Math.min(1, deckCard.grow * 2)
            visible: acCard.active

            Loader {
                id: acCard
                // A new card each time it opens; it stays while it shrinks back.
                active: deckCard.acPanel || deckCard.grow > 0
                width: deckCard.cardRect.width
                anchors.centerIn: parent
                scale: Math.min(1, growing.width / Math.max(1, width),
                                growing.height / Math.max(1, deckCard.cardRect.height))
                sourceComponent: ACControlCard {}
            }
        }
    }
}
