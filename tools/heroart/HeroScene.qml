import QtQuick
import Tovren.Scene3D

// The widget car picture's stage on a clear ground: the picture lies on any page colour.
WidgetCarScene {
    clearBackground: true
}
