import QtQuick
import QtQuick.Layouts
import Tovren.Widgets

// A row of command buttons sharing its width.
RowLayout {
    id: row

    property WidgetEntry entry
    property WidgetButtonList buttons
    property bool small: false
    property bool compact: false

    objectName: "buttonRow"
    Layout.fillWidth: true
    spacing: 8

    Repeater {
        model: row.buttons

        delegate: ActionButton {}

        onItemAdded: (index, item) => {
            const button = item as ActionButton;
            button.entry = Qt.binding(() => row.entry);
            button.small = Qt.binding(() => row.small);
            button.compact = Qt.binding(() => row.compact);
        }
    }
}
