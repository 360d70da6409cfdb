import QtQuick
import Tovren.Components

// The small spaced caption over a section of the detail page.
PlainText {
    font.pixelSize: 12
    font.weight: Font.Medium
    font.letterSpacing: 1.2
    color: Theme.textSecondary
}
