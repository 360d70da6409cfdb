import QtQuick
import Tovren.Core
import Tovren.Settings

// The ambient light picker.
SwatchGrid {
    kind: SheetKind.Ambient
    columns: 4
    selectedIndex: Settings.ambientColor
    onChosen: index => Settings.ambientColor = index
}
