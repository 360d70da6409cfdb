import QtQuick
import Tovren.Pages

// The deck's command row: find car at the leading edge, the engine in the middle, the
// lock at the trailing edge.
Item {
    id: row

    property ControlDeckModel deck
    property bool isActive: true

    implicitHeight: Math.max(findCar.height, engine.height, lock.height)

    CommandDisc {
        id: findCar
        objectName: "findCarButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        symbol: row.deck ? row.deck.findSymbol : ""
        title: row.deck ? row.deck.findTitle : ""
        onClicked: row.deck.findCar()
    }
    EngineButton {
        id: engine
        objectName: "engineButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        deck: row.deck
        isActive: row.isActive
        onClicked: row.deck.toggleEngine()
    }
    CommandDisc {
        id: lock
        objectName: "lockButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        symbol: row.deck ? row.deck.lockSymbol : "lock.fill"
        title: row.deck ? row.deck.lockTitle : ""
        onClicked: row.deck.toggleLock()
    }
}
