import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// The medium widget: the car and its name beside six data tiles, four buttons below.
ColumnLayout {
    id: layout

    required property WidgetEntry entry

    objectName: "mediumLayout"
    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.preferredWidth: 132
            Layout.maximumWidth: 132
            Layout.alignment: Qt.AlignTop
            spacing: 5

            CarImage {
                objectName: "carImage"
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                visible: layout.entry.showsPicture
                entry: layout.entry
            }
            WidgetText {
                objectName: "carName"
                Layout.fillWidth: true
                text: layout.entry.displayName
                size: 12
                font.weight: Font.DemiBold
                color: WidgetPalette.ink
                elide: Text.ElideRight
            }
        }
        DataGrid {
            id: grid

            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop
            visible: rows.length > 0
            entry: layout.entry
            rows: layout.entry.mediumGrid
            valueSize: 15
            spacing: 7
        }
        // The grid takes the width beside the car; without it the space stays empty.
        Item {
            Layout.fillWidth: !grid.visible
            Layout.preferredWidth: 0
        }
    }
    ButtonRow {
        Layout.fillWidth: true
        entry: layout.entry
        buttons: layout.entry.mediumButtons
    }
    Item {
        Layout.fillHeight: true
    }
}
