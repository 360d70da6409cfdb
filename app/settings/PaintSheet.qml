import QtQuick
import Tovren.Core
import Tovren.Settings

// The paint picker.
SwatchGrid {
    id: grid

    kind: SheetKind.Paint
    columns: 6
    selectedIndex: grid.appearance ? grid.appearance.paintSelection : -1
    onChosen: index => Settings.paintChoice = index
}
