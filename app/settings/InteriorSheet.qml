import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Settings

// The interior's tint: the five swatches and the note.
Column {
    id: sheet

    property AppearanceSheets appearance

    spacing: 8

    SwatchGrid {
        width: parent.width
        appearance: sheet.appearance
        kind: SheetKind.Interior
        columns: 5
        selectedIndex: sheet.appearance ? sheet.appearance.interiorSelection : -1
        onChosen: index => Settings.interiorTint = index
    }
    Text {
        width: parent.width
        text: "给座椅与内饰贴图染色；深色内饰效果更明显"
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}
