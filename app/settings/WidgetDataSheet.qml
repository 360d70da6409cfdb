import QtQuick
import Tovren.Settings

// The widget's data tiles.
WidgetSheet {
    dataTiles: true
}
