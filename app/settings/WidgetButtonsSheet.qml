import QtQuick
import Tovren.Settings

// The widget's buttons.
WidgetSheet {}
