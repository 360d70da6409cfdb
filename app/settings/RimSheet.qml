import QtQuick
import Tovren.Core
import Tovren.Settings

// The rim picker.
SwatchGrid {
    id: grid

    kind: SheetKind.Rim
    columns: 3
    selectedIndex: grid.appearance ? grid.appearance.rimSelection : -1
    onChosen: index => Settings.rimColor = index
}
