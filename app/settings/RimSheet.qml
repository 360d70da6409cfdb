import QtQuick
import Tovren.Core
import Tovren.Settings

// The rim picker.
SwatchGrid {
    kind: SheetKind.Rim
    columns: 3
    selectedIndex: Settings.rimColor
    onChosen: index => Settings.rimColor = index
}
