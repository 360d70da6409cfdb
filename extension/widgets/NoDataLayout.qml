import QtQuick
import QtQuick.Layouts
import Tovren.Components
import Tovren.Widgets

// Before the app has stored anything: the app's name and where to get data.
ColumnLayout {
    // Given like every layout; the no-data view shows nothing of it.
    property WidgetEntry entry

    objectName: "noDataLayout"
    spacing: 6

    WidgetText {
        text: "澄途驭控"
        size: 15
        font.weight: Font.DemiBold
        color: WidgetPalette.ink
    }
    WidgetText {
        text: "打开 App 同步数据"
        size: 12
        color: WidgetPalette.sub
    }
    Item {
        Layout.fillHeight: true
    }
    Icon {
        name: "car.fill"
        size: 20
        color: WidgetPalette.sub
    }
}
