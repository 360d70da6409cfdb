import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Location
import Tovren.Pages

// The trips page: the header to step between days, the week strip, and the day's
// trips with their summary (or progress, an error with "重试", or the empty-day text).
// A trip card opens its sheet, an entry on the shell's `navigator` over the page.
//
// A change of day eases in and out over 0.2 s: the selection in the week strip, and on
// the same curve the day's title (the old one fading into the new), "回到今天" with the
// room the header makes for it, and the content below (what the old day showed fading
// into what the new day shows).
Item {
    id: page
    objectName: "tripsView"

    property ShellNavigator navigator
    // 0 when the day has just changed, 1 once the change has eased in.
    property real dayEase: 1

    TripsPage {
        id: trips
        objectName: "tripsModel"
        store: AppStore
        navigator: page.navigator
        onDayChanged: {
            page.dayEase = 0;
            dayFade.restart();
        }
    }

    NumberAnimation {
        id: dayFade
        target: page
        property: "dayEase"
        from: 0
        to: 1
        duration: 200
        easing.type: Easing.InOutQuad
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

            // Header: as high as the title block, at least 38; it grows with "回到今天" as
            // that comes in.
            Item {
                readonly property real todayHeight: Math.max(38, title.implicitHeight)
                readonly property real awayHeight: Math.max(38, title.implicitHeight + 2 + backToToday.implicitHeight)

                width: parent.width
                height: todayHeight + (awayHeight - todayHeight) * backToToday.opacity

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
                // The title, and "回到今天" under it away from today: the block grows
                // with it as it comes in.
                Item {
                    id: titleBlock
                    anchors.centerIn: parent
                    width: Math.max(title.implicitWidth, titleBefore.implicitWidth, backToToday.implicitWidth)
                    height: title.implicitHeight + (2 + backToToday.implicitHeight) * backToToday.opacity

                    PlainText {
                        id: title
                        objectName: "dayTitle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: trips.dayTitle
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                        opacity: page.dayEase
                    }
                    PlainText {
                        id: titleBefore
                        objectName: "dayTitleBefore"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: trips.before.dayTitle
                        font: title.font
                        color: Theme.textPrimary
                        opacity: 1 - page.dayEase
                        visible: opacity > 0
                    }
                    PressableButton {
                        id: backToToday
                        objectName: "backToToday"
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: title.implicitHeight + 2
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

            // Content: the day's, and while the day changes, the day before's fading
            // out over it; the room they take moves from the one's to the other's.
            Item {
                width: parent.width
                height: current.height * page.dayEase + before.height * (1 - page.dayEase)

                TripsContent {
                    id: current
                    objectName: "tripsContent"
                    width: parent.width
                    opacity: page.dayEase
                    kind: trips.content
                    errorText: trips.errorText
                    totalMileage: trips.totalMileage
                    totalFuel: trips.totalFuel
                    tripCount: trips.tripCount
                    tripList: trips.trips
                    onRetry: trips.retry()
                    onOpenTrip: index => trips.openTrip(index)
                }

                TripsContent {
                    id: before
                    objectName: "tripsContentBefore"
                    width: parent.width
                    opacity: 1 - page.dayEase
                    visible: opacity > 0
                    enabled: false
                    nameSuffix: "Before"
                    kind: trips.before.content
                    errorText: trips.before.errorText
                    totalMileage: trips.before.totalMileage
                    totalFuel: trips.before.totalFuel
                    tripCount: trips.before.tripCount
                    // Made only while it shows.
                    tripList: visible ? trips.before.trips : null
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
