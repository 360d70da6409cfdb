import QtQuick
import Tovren.Components
import Tovren.Settings

// "车模设置": six tiles for the home page's model; five open their sheets, 灯光设置
// changes the light count in place.
Column {
    id: section

    property SettingsPage page

    spacing: 10

    Text {
        leftPadding: 4
        text: "车模设置"
        font.pixelSize: 12
        font.weight: Font.Medium
        font.letterSpacing: 1.2
        color: Theme.textSecondary
    }

    Grid {
        id: grid
        width: parent.width
        columns: 3
        columnSpacing: 10
        rowSpacing: 10

        readonly property real cellWidth: (width - 2 * columnSpacing) / 3

        TileCard {
            objectName: "scaleTile"
            width: grid.cellWidth
            title: "模型大小"
            value: section.page.scaleTileValue
            onClicked: section.page.activeSheet = SheetKind.ModelScale
        }
        TileCard {
            objectName: "paintTile"
            width: grid.cellWidth
            title: "车身颜色"
            value: section.page.paintTileValue
            onClicked: section.page.activeSheet = SheetKind.Paint
        }
        TileCard {
            objectName: "interiorTile"
            width: grid.cellWidth
            title: "内饰颜色"
            value: section.page.interiorTileValue
            onClicked: section.page.activeSheet = SheetKind.Interior
        }
        TileCard {
            objectName: "ambientTile"
            width: grid.cellWidth
            title: "氛围灯颜色"
            value: section.page.ambientTileValue
            onClicked: section.page.activeSheet = SheetKind.Ambient
        }
        TileCard {
            objectName: "rimTile"
            width: grid.cellWidth
            title: "轮毂颜色"
            value: section.page.rimTileValue
            onClicked: section.page.activeSheet = SheetKind.Rim
        }
        TileCard {
            objectName: "lightTile"
            width: grid.cellWidth
            title: "灯光设置"
            value: section.page.lightTileValue
            onClicked: section.page.cycleLightCount()
        }
    }
}
