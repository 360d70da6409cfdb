import QtQuick
import QtQuick.Layouts

// Text in the widget: one line in a box as tall as the system font's lines. The CJK
// font's lines are about a fifth taller, which the widget's small sizes cannot spare;
// centred in the box, its glyphs keep inside it.
//
// Fonts come only in whole pixel sizes, and a size with a half (9.5, 10.5...) would be
// rounded: such a text is laid out and drawn at twice its size and shown at half that,
// so that it takes the room and shows the glyphs of its own size.
Item {
    id: box

    // The font's size in points (QML pixels).
    property real size: 12
    // The smallest size a text that fits itself to its width (fontSizeMode) shrinks to.
    property real minimumSize: size
    property alias text: label.text
    property alias color: label.color
    // The family and weight; the size is `size`.
    property alias font: label.font
    property alias elide: label.elide
    property alias fontSizeMode: label.fontSizeMode
    readonly property int boxHeight: Math.ceil(size * 1.2)
    // How much larger than shown the text is drawn.
    readonly property int magnification: Number.isInteger(size) ? 1 : 2

    implicitWidth: label.implicitWidth / magnification
    implicitHeight: boxHeight
    height: boxHeight
    Layout.preferredHeight: boxHeight
    baselineOffset: label.baselineOffset / magnification

    Text {
        id: label

        textFormat: Text.PlainText
        width: box.width * box.magnification
        height: box.height * box.magnification
        scale: 1 / box.magnification
        transformOrigin: Item.TopLeft
        font.pixelSize: Math.round(box.size * box.magnification)
        minimumPixelSize: Math.round(box.minimumSize * box.magnification)
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
    }
}
