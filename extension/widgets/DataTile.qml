import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// One data tile: title, value with its unit, and for the fuel level the fuel bar.
ColumnLayout {
    id: tile

    // {id, title, value, unit, fuelBar}
    required property var modelData
    property WidgetEntry entry
    property real valueSize: 15

    objectName: "tile-" + modelData.id
    // Tiles share their row's width, top-aligned.
    Layout.fillWidth: true
    Layout.preferredWidth: 0
    Layout.alignment: Qt.AlignTop
    spacing: 1

    WidgetText {
        objectName: "tileTitle"
        Layout.fillWidth: true
        text: tile.modelData.title
        size: 9.5
        color: WidgetPalette.sub
        elide: Text.ElideRight
    }
    // The value and its unit on one baseline. The value keeps its width while it can
    // and shrinks to three quarters of its size before it is cut; the unit takes the rest.
    Item {
        id: valueRow

        // The widths at the full sizes (the texts are drawn magnified).
        readonly property real fullValueWidth: valueFull.implicitWidth / value.magnification
        readonly property real fullUnitWidth: unitFull.implicitWidth / unit.magnification
        readonly property real valueWidth: Math.min(
            fullValueWidth, width,
            Math.max(fullValueWidth * 0.75,
                     width - (unit.visible ? fullUnitWidth + 2 : 0)))

        Layout.fillWidth: true
        implicitHeight: value.height

        Text {
            id: valueFull
            textFormat: Text.PlainText
            visible: false
            text: value.text
            font: value.font
        }
        Text {
            id: unitFull
            textFormat: Text.PlainText
            visible: false
            text: unit.text
            font: unit.font
        }
        WidgetText {
            id: value
            objectName: "tileValue"
            width: valueRow.valueWidth
            text: tile.modelData.value
            size: tile.valueSize
            minimumSize: tile.valueSize * 0.75
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            color: WidgetPalette.ink
            elide: Text.ElideRight
        }
        WidgetText {
            id: unit
            objectName: "tileUnit"
            x: value.width + 2
            anchors.baseline: value.baseline
            width: Math.max(0, valueRow.width - x)
            visible: text !== ""
            text: tile.modelData.unit
            size: 9
            color: WidgetPalette.sub
            elide: Text.ElideRight
        }
    }
    FuelBar {
        Layout.fillWidth: true
        Layout.topMargin: 2
        Layout.preferredHeight: 4
        visible: tile.modelData.fuelBar === true
        entry: tile.entry
    }
}
