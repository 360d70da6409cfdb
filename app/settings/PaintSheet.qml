import QtQuick
import Tovren.Core
import Tovren.Settings

// The paint picker.
SwatchGrid {
    kind: SheetKind.Paint
    columns: 6
    selectedIndex: Settings.paintChoice
    onChosen: index => Settings.paintChoice = index
}
