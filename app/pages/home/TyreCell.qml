import QtQuick
import Tovren.Components
import Tovren.Pages

// One wheel of the tyre card: its position, the pressure with its unit and the
// temperature, after a divider when divided.
Item {
    id: cell

    property var wheel: ({position: "", pressure: "", unit: "", temperature: ""})
    property bool divided: false

    height: 26

    Rectangle {
        visible: cell.divided
        width: 1
        height: 26
        color: Theme.hairline
    }
    Row {
        id: line
        objectName: "tyreLine"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: cell.divided ? 0.5 : 0
        // The room between the dividers, 8 points clear of each: 4 points between the
        // items, down to 2 where a narrow cell needs it, and then the whole line a
        // little smaller, to no less than 0.8 of its size.
        readonly property real room: cell.width - (cell.divided ? 1 : 0) - 16
        readonly property real itemsWidth: position.implicitWidth + pressure.implicitWidth
                                           + (unit.visible ? unit.implicitWidth : 0)
                                           + (temperature.visible ? temperature.implicitWidth : 0)
        readonly property int gaps: 1 + (unit.visible ? 1 : 0) + (temperature.visible ? 1 : 0)
        spacing: Math.max(2, Math.min(4, (room - itemsWidth) / gaps))
        scale: Math.max(0.8, Math.min(1, room / (itemsWidth + gaps * spacing)))

        PlainText {
            id: position
            anchors.verticalCenter: parent.verticalCenter
            text: cell.wheel.position
            font.pixelSize: 9
            color: Theme.textSecondary
        }
        PlainText {
            id: pressure
            objectName: "pressure"
            anchors.baseline: position.baseline
            readonly property bool missing: cell.wheel.unit === ""
            text: cell.wheel.pressure
            font.pixelSize: missing ? 13 : 14
            font.weight: Font.DemiBold
            color: missing ? Theme.textSecondary : Theme.textPrimary
        }
        PlainText {
            id: unit
            objectName: "unit"
            visible: text !== ""
            anchors.baseline: position.baseline
            text: cell.wheel.unit
            font.pixelSize: 8
            color: Theme.textSecondary
        }
        PlainText {
            id: temperature
            objectName: "temperature"
            visible: text !== ""
            anchors.baseline: position.baseline
            text: cell.wheel.temperature
            font.pixelSize: 10
            color: Theme.textSecondary
        }
    }
}
