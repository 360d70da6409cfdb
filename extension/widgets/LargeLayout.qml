import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// The large widget: the car with its name, plate and door badge, six data tiles, the
// status row and up to twelve buttons in rows of four. With more than eight buttons
// chosen it is drawn tighter.
ColumnLayout {
    id: layout

    required property WidgetEntry entry
    readonly property real gap: entry.compact ? 8 : 10

    objectName: "largeLayout"
    spacing: 0

    RowLayout {
        objectName: "largeHeader"
        Layout.fillWidth: true
        // As high as the picture (or the title column): the spacers below take the rest.
        Layout.fillHeight: false
        spacing: 10

        CarImage {
            objectName: "carImage"
            Layout.fillWidth: true
            Layout.preferredHeight: layout.entry.compact ? 80 : 104
            Layout.alignment: Qt.AlignTop
            visible: layout.entry.showsPicture
            entry: layout.entry
        }
        Item {
            objectName: "pictureSpacer"
            Layout.fillWidth: true
            visible: !layout.entry.showsPicture
        }
        ColumnLayout {
            Layout.preferredWidth: 124
            Layout.maximumWidth: 124
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 1

                Repeater {
                    model: layout.entry.nameLines

                    WidgetText {
                        required property string modelData
                        objectName: "nameLine"
                        Layout.alignment: Qt.AlignRight
                        Layout.maximumWidth: 124
                        text: modelData
                        size: 14
                        font.weight: Font.DemiBold
                        color: WidgetPalette.ink
                        elide: Text.ElideRight
                    }
                }
            }
            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 4
            }
            WidgetText {
                objectName: "plate"
                Layout.alignment: Qt.AlignRight
                Layout.maximumWidth: 124
                text: layout.entry.plate
                size: 11.5
                color: WidgetPalette.sub
                elide: Text.ElideRight
            }
            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 4
            }
            DoorBadge {
                objectName: "doorBadge"
                Layout.alignment: Qt.AlignRight
                visible: layout.entry.largeShowsDoor
                entry: layout.entry
            }
            Item {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 20
                visible: !layout.entry.largeShowsDoor
            }
        }
    }
    Item {
        objectName: "gap"
        Layout.fillHeight: true
        Layout.minimumHeight: layout.gap
    }
    DataGrid {
        Layout.fillWidth: true
        visible: rows.length > 0
        entry: layout.entry
        rows: layout.entry.largeGrid
        valueSize: 16.5
        spacing: 7
    }
    Item {
        objectName: "gap"
        Layout.fillHeight: true
        Layout.minimumHeight: layout.gap
    }
    StatusRow {
        Layout.fillWidth: true
        entry: layout.entry
    }
    Item {
        objectName: "gap"
        Layout.fillHeight: true
        Layout.minimumHeight: layout.gap
    }
    ColumnLayout {
        objectName: "buttonGrid"
        Layout.fillWidth: true
        spacing: layout.entry.compact ? 7 : 8

        ButtonRow {
            visible: buttons.count > 0
            entry: layout.entry
            buttons: layout.entry.largeButtonRow0
            compact: layout.entry.compact
        }
        ButtonRow {
            visible: buttons.count > 0
            entry: layout.entry
            buttons: layout.entry.largeButtonRow1
            compact: layout.entry.compact
        }
        ButtonRow {
            visible: buttons.count > 0
            entry: layout.entry
            buttons: layout.entry.largeButtonRow2
            compact: layout.entry.compact
        }
    }
}
