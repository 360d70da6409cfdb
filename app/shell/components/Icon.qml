import QtQuick
import Tovren.Components

// A symbol by the name the pages use, drawn from the icon font.
Text {
    property string name
    property real size: 16

    text: Symbols.glyph(name)
    font.family: Symbols.fontFamily
    font.pixelSize: size
    color: Theme.textPrimary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
