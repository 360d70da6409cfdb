import QtQuick
import Tovren.Core
import Tovren.Pages

// The two status cards in one place: the metric card while the layer is lowered and
// the tyre card over it while raised, cross-fading with the layer. Each card takes
// touches (and keeps them from the car below) only in its own posture.
Item {
    id: cards

    // The posture (0 or 1) and the value drawn while the spring moves between them.
    property real layerProgress: 0
    property real shownProgress: 0

    implicitHeight: metrics.height

    StatusCardsModel {
        id: readings
        store: AppStore
    }

    MetricsCard {
        id: metrics
        objectName: "metricsCard"
        width: parent.width
        readings: readings
        opacity: 1 - cards.shownProgress
        visible: opacity > 0

        MouseArea {
            anchors.fill: parent
            enabled: HomeLayer.metricsCardTouchable(cards.layerProgress)
        }
    }

    TyreCard {
        objectName: "tyreCard"
        width: parent.width
        anchors.verticalCenter: metrics.verticalCenter
        readings: readings
        opacity: cards.shownProgress
        visible: opacity > 0

        MouseArea {
            anchors.fill: parent
            enabled: HomeLayer.tyreCardTouchable(cards.layerProgress)
        }
    }
}
