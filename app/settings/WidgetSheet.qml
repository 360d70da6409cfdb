import QtQuick
import Tovren.Components
import Tovren.Settings

// The widget's buttons or data tiles: the chosen ones in their order, reordered by
// dragging, and below the whole catalogue, where a tap adds or removes an entry. Every
// change is saved at once.
Column {
    id: sheet

    property WidgetListSheets widgetLists
    property bool dataTiles: false
    readonly property var selection: dataTiles ? widgetLists.widgetDataIDs : widgetLists.widgetButtonIDs

    spacing: 16

    ReorderModel {
        id: reorder
        catalogue: sheet.dataTiles ? ReorderModel.WidgetData : ReorderModel.WidgetButtons
        ids: sheet.selection
        onCommitted: ids => sheet.dataTiles ? sheet.widgetLists.commitWidgetData(ids) : sheet.widgetLists.commitWidgetButtons(ids)
    }

    PlainText {
        text: sheet.dataTiles ? "已选数据 · 按住 ≡ 拖动整行排序" : "已选按钮 · 按住 ≡ 拖动整行排序"
        font.pixelSize: 12
        font.weight: Font.Medium
        font.letterSpacing: 1.2
        color: Theme.textSecondary
    }
    DragReorderList {
        objectName: "reorderList"
        visible: sheet.selection.length > 0
        width: parent.width
        model: reorder
        reorder: reorder
    }
    PlainText {
        objectName: "emptySelection"
        visible: sheet.selection.length === 0
        width: parent.width
        topPadding: 6
        bottomPadding: 6
        text: sheet.dataTiles ? "未选择任何数据，组件上不显示数据区" : "未选择任何按钮，组件上不显示按钮行"
        font.pixelSize: 13
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    PlainText {
        text: sheet.dataTiles ? "全部数据" : "全部动作"
        font.pixelSize: 12
        font.weight: Font.Medium
        font.letterSpacing: 1.2
        color: Theme.textSecondary
    }
    Column {
        width: parent.width
        spacing: 8

        Repeater {
            model: sheet.widgetLists.catalogue(sheet.dataTiles ? SheetKind.WidgetData : SheetKind.WidgetButtons)

            delegate: CatalogueRow {}

            onItemAdded: (index, item) => {
                const row = item as CatalogueRow;
                row.width = Qt.binding(() => sheet.width);
                row.selected = Qt.binding(() => sheet.selection.indexOf(row.modelData.id) >= 0);
                row.toggled.connect(id => sheet.dataTiles ? sheet.widgetLists.toggleWidgetData(id)
                                                          : sheet.widgetLists.toggleWidgetButton(id));
            }
        }
    }
    PlainText {
        objectName: "sizeNote"
        width: parent.width
        text: sheet.dataTiles ? "小号组件显示前 4 项、中号与大号前 6 项，超出的按顺序截断。车门状态选入数据区后，组件顶部的锁车徽章与状态徽标自动让位，不重复显示。"
                         : "中号组件显示前 4 个、大号前 12 个（每排 4 个、最多 3 排）、小号前 2 个（带文字按钮），超出的按顺序截断。"
        font.pointSize: Theme.points(11.5)
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}
