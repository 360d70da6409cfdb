import QtQuick
import QtQuick.Layouts

// Text in the widget: one line in a box as tall as the system font's lines. The CJK
// font's lines are about a fifth taller, which the widget's small sizes cannot spare;
// centred in the box, its glyphs keep inside it.
Text {
    readonly property int boxHeight: Math.ceil(font.pixelSize * 1.2)

    height: boxHeight
    Layout.preferredHeight: boxHeight
    verticalAlignment: Text.AlignVCenter
    maximumLineCount: 1
}
