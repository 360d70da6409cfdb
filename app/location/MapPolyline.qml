import QtQuick
import QtQuick.Shapes
import Tovren.Map

// One line over a map, through map points, drawn as the map moves.
Shape {
    id: line

    required property MapView map
    property var points: []
    property color color: "#007AFF"
    property real lineWidth: 5
    // Dashes in line widths; empty: solid.
    property var dashes: []

    anchors.fill: parent
    visible: points.length > 1

    ShapePath {
        strokeColor: line.color
        strokeWidth: line.lineWidth
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        strokeStyle: line.dashes.length > 0 ? ShapePath.DashLine : ShapePath.SolidLine
        dashPattern: line.dashes.length > 0 ? line.dashes : [1, 0]
        PathPolyline {
            path: line.visible ? line.map.itemPath(line.points, line.map.visibleMapRect) : []
        }
    }
}
