import QtQuick
import Tovren.Widgets.Activity

// One line of an activity's text in white, cut with an ellipsis where it does not fit.
Text {
    // The font's size in points (drawn as pixels).
    property real pixels: 12

    color: "white"
    font.pointSize: ActivityLook.pointSize(pixels)
    elide: Text.ElideRight
    maximumLineCount: 1
    wrapMode: Text.NoWrap
    textFormat: Text.PlainText
}
