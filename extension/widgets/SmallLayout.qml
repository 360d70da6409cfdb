import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// The small widget: the door badge, four data tiles and two buttons.
ColumnLayout {
    id: layout

    required property WidgetEntry entry

    objectName: "smallLayout"
    spacing: 0

    RowLayout {
        Layout.topMargin: 5
        Layout.fillWidth: true
        spacing: 0

        DoorBadge {
            objectName: "doorBadge"
            visible: layout.entry.smallShowsDoorBadge
            entry: layout.entry
        }
        Item {
            Layout.fillWidth: true
        }
    }
    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 6
    }
    DataGrid {
        Layout.fillWidth: true
        visible: rows.length > 0
        entry: layout.entry
        rows: layout.entry.smallGrid
        valueSize: 15
        spacing: 11
    }
    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 6
    }
    ButtonRow {
        Layout.fillWidth: true
        entry: layout.entry
        buttons: layout.entry.smallButtons
        small: true
    }
}
