import QtQuick
import Tovren.Map

// Two fingers zoom the map about their middle.
PinchHandler {
    id: pinch

    required property MapView map
    property real lastScale: 1

    target: null
    onActiveChanged: lastScale = 1
    onActiveScaleChanged: {
        map.zoomBy(activeScale / lastScale, centroid.position);
        lastScale = activeScale;
    }
}
