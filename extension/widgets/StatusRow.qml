import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// The door and window pills, unless their tiles show, and the time of the data.
RowLayout {
    id: row

    property WidgetEntry entry

    objectName: "statusRow"
    spacing: 8

    StatusPill {
        objectName: "doorPill"
        visible: row.entry.largeShowsDoor
        text: row.entry.doorPillText
        dotColor: row.entry.doorColor
    }
    StatusPill {
        objectName: "windowPill"
        visible: row.entry.largeShowsWindowPill
        text: row.entry.windowPillText
        dotColor: row.entry.windowColor
    }
    Item {
        Layout.fillWidth: true
    }
    WidgetText {
        objectName: "updatedText"
        text: row.entry.updatedText
        size: 10
        color: WidgetPalette.updatedGrey
    }
}
