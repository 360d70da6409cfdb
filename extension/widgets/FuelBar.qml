import QtQuick
import Tovren.Widgets

// The fuel level as a filled share of a capsule.
Item {
    id: bar

    property WidgetEntry entry

    objectName: "fuelBar"
    implicitHeight: 4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        objectName: "fuelFill"
        width: bar.width * (bar.entry ? bar.entry.fuelFraction : 0)
        height: bar.height
        radius: height / 2
        color: bar.entry ? bar.entry.fuelColor : "transparent"
    }
}
