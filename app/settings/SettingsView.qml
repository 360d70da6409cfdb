import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Settings

// The "设置" page: the profile row, the model section and the twelve rows, each showing
// its setting and opening its sheet (控制确认 switches in place). Made afresh each time
// it is shown, which reads the stored state once. Pages it leads to are reached with
// `go(page)`. Its sheets open and close on the shell's `navigator`, whose entry over the
// page names the sheet shown.
Item {
    id: page

    property ShellNavigator navigator

    signal go(int target)
    // Back in the window from elsewhere (the desktop's notification settings, say), the
    // notification permission is read again.
    Window.onActiveChanged: {
        if (Window.active)
            settingsPage.refreshAuthStatus();
    }

    SettingsPage {
        id: settingsPage
        objectName: "settingsPage"
        store: AppStore
        navigator: page.navigator
    }

    Flickable {
        id: scroll
        objectName: "settingsScroll"
        // Left of the cards lies the shell's back swipe, which a scroll would take.
        anchors.fill: parent
        anchors.leftMargin: 24
        contentWidth: width
        contentHeight: stack.height
        // Nothing scrolls into the header above the page.
        clip: true

        Column {
            id: stack
            width: scroll.width - 24
            topPadding: 14
            bottomPadding: 34
            spacing: 22

            Entrance {
                index: 0
                width: stack.width
                RowCard {
                    objectName: "profileRow"
                    title: "个人中心"
                    value: "车辆 · 账号 · 关于"
                    onClicked: page.go(ShellPage.Profile)
                }
            }

            Entrance {
                index: 1
                width: stack.width
                ModelSection {
                    width: parent.width
                    page: settingsPage
                }
            }

            Entrance {
                index: 2
                width: stack.width

                Column {
                    width: parent.width
                    spacing: 10

                    RowCard {
                        objectName: "plateRow"
                        title: "车牌号码"
                        value: settingsPage.plateRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.Plate
                    }
                    RowCard {
                        objectName: "carNameRow"
                        title: "自定义车名"
                        value: settingsPage.carNameRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.CarName
                    }
                    RowCard {
                        objectName: "pinRow"
                        title: "车控密码"
                        value: settingsPage.pinRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.Pin
                    }
                    RowCard {
                        objectName: "backgroundRow"
                        title: "App 背景色"
                        value: settingsPage.backgroundRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.Background
                    }
                    RowCard {
                        objectName: "amapRow"
                        title: "高德地图"
                        value: settingsPage.amapRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.Amap
                    }
                    RowCard {
                        objectName: "notifyRow"
                        title: "通知"
                        value: settingsPage.notifyRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.Notify
                    }
                    ToggleRowCard {
                        objectName: "controlConfirmRow"
                        title: "控制确认"
                        checked: Settings.controlConfirm
                        onToggled: on => Settings.controlConfirm = on
                    }
                    RowCard {
                        objectName: "shortcutsRow"
                        title: "快捷指令"
                        value: settingsPage.shortcutsRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.Shortcuts
                    }
                    RowCard {
                        objectName: "widgetButtonsRow"
                        title: "小组件按钮"
                        value: settingsPage.widgetButtonsRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.WidgetButtons
                    }
                    RowCard {
                        objectName: "widgetDataRow"
                        title: "组件数据"
                        value: settingsPage.widgetDataRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.WidgetData
                    }
                    RowCard {
                        objectName: "carPoseRow"
                        title: "车模姿态"
                        value: settingsPage.carPoseRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.CarPose
                    }
                    RowCard {
                        objectName: "modelCacheRow"
                        title: "模型缓存"
                        value: settingsPage.modelCacheRowValue
                        onClicked: settingsPage.activeSheet = SheetKind.ModelCache
                    }
                }
            }
        }
    }

    ScrollIndicator {
        flickable: scroll
    }

    // Over the whole window, the page's header included.
    SettingsSheetHost {
        objectName: "settingsSheet"
        parent: page.Window.contentItem
        page: settingsPage
    }

    Component.onCompleted: settingsPage.loadOnAppear()
}
