import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Location
import Tovren.Pages

// The trips page: the header to step between days, the week strip, and the day's
// trips with their summary (or progress, an error with "重试", or the empty-day text).
// A trip card opens its sheet, an entry on the shell's `navigator` over the page.
Item {
    id: page
    objectName: "tripsView"

    property ShellNavigator navigator

    TripsPage {
        id: trips
        objectName: "tripsModel"
        store: AppStore
        navigator: page.navigator
    }

    Component.onCompleted: trips.shown()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 14 + 34
        clip: true
        interactive: !edge.touched

        Column {
            id: column
            x: 24
            y: 14
            width: flick.width - 48
            spacing: 16

            LastOnlineBar {
                width: parent.width
            }

            // Header.
            Item {
                width: parent.width
                height: Math.max(38, titleBlock.height)

                PressableButton {
                    objectName: "previousDay"
                    width: 38
                    height: 38
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: trips.shiftDay(-1)
                    Icon {
                        width: 38
                        height: 38
                        name: "chevron.left"
                        size: 14
                        font.weight: Font.DemiBold
                    }
                }
                Column {
                    id: titleBlock
                    anchors.centerIn: parent
                    spacing: 2
                    PlainText {
                        objectName: "dayTitle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: trips.dayTitle
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    PressableButton {
                        objectName: "backToToday"
                        anchors.horizontalCenter: parent.horizontalCenter
                        enabled: !trips.isToday
                        opacity: trips.isToday ? 0 : 1
                        visible: opacity > 0
                        onClicked: trips.backToToday()

                        Behavior on opacity {
                            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                        }
                        PlainText {
                            text: "回到今天"
                            font.pixelSize: 11
                            color: Theme.textSecondary
                        }
                    }
                }
                PressableButton {
                    id: nextDay
                    objectName: "nextDay"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 38
                    height: 38
                    enabled: !trips.isToday
                    // The dimming is the icon's own: from the primary text colour (0) to
                    // the secondary one at 40 % (1, on today).
                    opacity: 1
                    property real dimming: trips.isToday ? 1 : 0
                    readonly property color dimmed: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                                            Theme.textSecondary.b, Theme.textSecondary.a * 0.4)
                    onClicked: trips.shiftDay(1)

                    Behavior on dimming {
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }

                    Icon {
                        width: 38
                        height: 38
                        name: "chevron.right"
                        size: 14
                        font.weight: Font.DemiBold
                        color: Qt.rgba(Theme.textPrimary.r + (nextDay.dimmed.r - Theme.textPrimary.r) * nextDay.dimming,
                                       Theme.textPrimary.g + (nextDay.dimmed.g - Theme.textPrimary.g) * nextDay.dimming,
                                       Theme.textPrimary.b + (nextDay.dimmed.b - Theme.textPrimary.b) * nextDay.dimming,
                                       Theme.textPrimary.a + (nextDay.dimmed.a - Theme.textPrimary.a) * nextDay.dimming)
                    }
                }
            }

            // Week strip.
            CardSurface {
                objectName: "weekStrip"
                width: parent.width
                height: strip.height + 12
                radius: 18

                Row {
                    id: strip
                    x: 6
                    y: 6
                    width: parent.width - 12
                    spacing: 4

                    Repeater {
                        // Seven cells that stay while the days change.
                        model: 7
                        delegate: DayCell {}
                        onItemAdded: (index, item) => {
                            const cell = item as DayCell;
                            cell.objectName = "dayCell" + index;
                            cell.width = Qt.binding(() => (strip.width - 24) / 7);
                            cell.day = Qt.binding(() => trips.weekDays[index] ?? {});
                            cell.clicked.connect(() => trips.selectDay(index));
                        }
                    }
                }
            }

            // Content.
            Item {
                objectName: "tripsLoading"
                visible: trips.content === TripsPage.Loading
                width: parent.width
                height: 18 + 80
                Spinner {
                    anchors.centerIn: parent
                }
            }

            Column {
                objectName: "tripsError"
                visible: trips.content === TripsPage.Error
                width: parent.width
                topPadding: 32
                bottomPadding: 32
                spacing: 10
                PlainText {
                    width: parent.width
                    text: trips.errorText
                    font.pixelSize: 13
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                PressableButton {
                    objectName: "retryTrips"
                    anchors.horizontalCenter: parent.horizontalCenter
                    onClicked: trips.retry()
                    PlainText {
                        text: "重试"
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
            }

            PlainText {
                objectName: "tripsEmpty"
                visible: trips.content === TripsPage.Empty
                width: parent.width
                topPadding: 40
                bottomPadding: 40
                text: "这天没有行程记录"
                font.pixelSize: 14
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
            }

            CardSurface {
                objectName: "tripsSummary"
                visible: trips.content === TripsPage.Trips
                width: parent.width
                height: summaryRow.height + 24
                radius: 20

                Row {
                    id: summaryRow
                    x: 16
                    y: 12
                    width: parent.width - 32
                    readonly property real gap: (width - mileage.width - fuel.width - count.width) / 2
                    spacing: gap

                    SummaryValue {
                        id: mileage
                        value: trips.totalMileage
                        unit: "km"
                        label: "总里程"
                    }
                    SummaryValue {
                        id: fuel
                        value: trips.totalFuel
                        unit: "L"
                        label: "总用油量"
                    }
                    SummaryValue {
                        id: count
                        value: trips.tripCount
                        unit: "段"
                        label: "行程"
                    }
                }
            }

            Repeater {
                model: trips.content === TripsPage.Trips ? trips.trips : null
                delegate: TripCard {
                    width: parent ? parent.width : 0
                }
                onItemAdded: (index, item) => {
                    const card = item as TripCard;
                    card.objectName = "tripCard" + index;
                    card.clicked.connect(() => trips.openTrip(index));
                }
            }
        }
    }

    BackSwipeEdge {
        id: edge
    }

    // Over the whole window, the page's header included; it leaves the top of the page
    // below the header.
    WindowOverlay {
        page: page

        BottomSheet {
            id: tripSheet
            objectName: "tripSheet"
            anchors.fill: parent
            sheetHeight: page.height - 24
            open: trips.tripOpen
            onDismissed: trips.closeTrip()

            TripDetailView {
                anchors.fill: parent
                detail: trips.detail
                open: trips.tripOpen
                onCloseRequested: trips.closeTrip()
            }
        }
    }
}
