import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Pages

// "车辆详情": the car's whole state in text, read from the store's status: the header,
// the figures, "车身状态", "胎压", the data time and the fuel prices. A pull beyond the
// top refreshes; the spinner stays until the refresh returns. Made afresh each time
// the shell shows it. The province sheet opens and closes as an entry on the shell's
// `navigator` over the page.
Item {
    id: view

    property ShellNavigator navigator

    // The shell's page switch; this page never calls it.
    signal go(int target)

    // How far the content must be pulled down before a release refreshes.
    readonly property real pullDistance: 64

    DetailPage {
        id: detail
        objectName: "detailPage"
        store: AppStore
    }

    FuelPriceCard {
        id: fuelPrices
        objectName: "fuelPrices"
        Component.onCompleted: start()
    }

    // The pull's spinner, over the space the pulled content leaves at the top.
    Spinner {
        objectName: "refreshSpinner"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: 22
        height: 22
        visible: detail.refreshing || scroll.verticalOvershoot < -8
        opacity: detail.refreshing ? 1 : Math.min(1, -scroll.verticalOvershoot / view.pullDistance)
    }

    Flickable {
        id: scroll
        objectName: "detailScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.height
        // While the refresh runs the content stays below the spinner.
        topMargin: detail.refreshing ? 40 : 0
        clip: true
        interactive: !edge.touched

        onDraggingChanged: {
            if (!dragging && verticalOvershoot <= -view.pullDistance)
                detail.refresh();
        }

        Behavior on topMargin {
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }

        Column {
            id: stack
            x: 24
            width: scroll.width - 48
            topPadding: 8
            bottomPadding: 34

            Entrance {
                index: 0
                width: stack.width
                DetailHeader {
                    width: parent.width
                    page: detail
                }
            }

            // Everything under the header, drawn into a texture of its own and kept: while
            // only the online dot breathes above it, a frame lays that texture down instead
            // of drawing every tile and text again. Whatever changes inside (the status, the
            // prices, the theme) draws the texture again at the next frame.
            Column {
                objectName: "detailBody"
                width: stack.width
                layer.enabled: true

                Entrance {
                    objectName: "metricsSection"
                    index: 1
                    width: stack.width
                    visible: detail.metrics.length > 0

                    Grid {
                        id: metricsGrid
                        width: parent.width
                        columns: 2
                        columnSpacing: 10
                        rowSpacing: 10
                        bottomPadding: 16

                        Repeater {
                            model: detail.metrics
                            MetricTile {
                                required property var modelData
                                required property int index
                                objectName: "metric" + index
                                width: (parent.width - 10) / 2
                                metric: modelData
                            }
                        }
                    }
                }

                Entrance {
                    objectName: "modulesSection"
                    index: 2
                    width: stack.width
                    visible: detail.hasModules

                    Column {
                        width: parent.width
                        spacing: 10
                        bottomPadding: 16

                        SectionCaption {
                            text: "车身状态"
                        }
                        Grid {
                            id: modulesGrid
                            objectName: "modulesGrid"
                            width: parent.width
                            columns: 3
                            columnSpacing: 8
                            rowSpacing: 8

                            Repeater {
                                model: detail.modules
                                ModuleCell {
                                    required property string moduleId
                                    required label
                                    required value
                                    required alert
                                    objectName: "module-" + moduleId
                                    width: (parent.width - 16) / 3
                                }
                            }
                        }
                    }
                }

                Entrance {
                    objectName: "tyresSection"
                    index: 3
                    width: stack.width
                    visible: detail.hasTyres

                    Column {
                        width: parent.width
                        spacing: 10
                        bottomPadding: 16

                        SectionCaption {
                            text: "胎压"
                        }
                        Grid {
                            id: tyreGrid
                            width: parent.width
                            columns: 2
                            spacing: 8

                            Repeater {
                                model: detail.tyres
                                DetailTyreCell {
                                    required property var modelData
                                    required property int index
                                    objectName: "detailTyre" + index
                                    width: (parent.width - 8) / 2
                                    wheel: modelData
                                }
                            }
                        }
                    }
                }

                Entrance {
                    objectName: "dataTimeSection"
                    index: 4
                    width: stack.width
                    visible: detail.dataTime !== "-"

                    StatusRow {
                        objectName: "dataTimeRow"
                        width: parent.width
                        label: "数据时间"
                        value: detail.dataTime
                        valueColor: Theme.textTertiary
                    }
                }

                Entrance {
                    objectName: "fuelSection"
                    index: 5
                    width: stack.width

                    FuelPriceView {
                        objectName: "fuelCard"
                        width: parent.width
                        fuel: fuelPrices
                        onPickProvince: provinceEntry.show()
                    }
                }

                Text {
                    objectName: "emptyNote"
                    visible: detail.isEmpty
                    width: stack.width
                    topPadding: 26
                    bottomPadding: 26
                    horizontalAlignment: Text.AlignHCenter
                    text: "暂无状态数据，下拉刷新试试"
                    font.pixelSize: 14
                    color: Theme.textSecondary
                }
            }
        }
    }

    ScrollIndicator {
        flickable: scroll
    }

    BackSwipeEdge {
        id: edge
    }

    SheetEntry {
        id: provinceEntry
        navigator: view.navigator
        page: ShellPage.Detail
        name: "province"
    }

    // Over the whole window, the page's header included.
    WindowOverlay {
        page: view

        ProvinceSheet {
            objectName: "provinceSheet"
            anchors.fill: parent
            fuel: fuelPrices
            open: provinceEntry.open
            onDismissed: provinceEntry.close()
        }
    }
}
