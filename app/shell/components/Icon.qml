import QtQuick
import Tovren.Components

// A symbol by the name the pages use, drawn from the icon font.
Text {
    property string name
    property real size: 16

    text: Symbols.glyph(name)
    textFormat: Text.PlainText
    font.family: Symbols.fontFamily
    // The icon font draws inside a margin: a symbol of `size` points needs a larger glyph.
    font.pixelSize: Math.round(size * Symbols.glyphScale)
    color: Theme.textPrimary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
