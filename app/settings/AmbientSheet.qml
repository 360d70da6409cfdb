import QtQuick
import Tovren.Core
import Tovren.Settings

// The ambient light picker.
SwatchGrid {
    id: grid

    kind: SheetKind.Ambient
    columns: 4
    selectedIndex: grid.appearance ? grid.appearance.ambientSelection : -1
    onChosen: index => Settings.ambientColor = index
}
