import QtQuick
import Tovren.Components
import Tovren.Location

// What the trips page shows below the week strip: the progress, an error with "重试",
// the text of an empty day, or the summary card over one card per trip. The page shows
// the day's, and, while the day changes, the day before's fading out over it; the
// names of its parts end in `nameSuffix`, so that the two are told apart.
Column {
    id: content

    // A TripsPage.Content.
    property int kind: TripsPage.Empty
    property string errorText
    property string totalMileage
    property string totalFuel
    property string tripCount
    property TripListModel tripList
    property string nameSuffix

    signal retry
    signal openTrip(int index)

    spacing: 16

    Item {
        objectName: "tripsLoading" + content.nameSuffix
        visible: content.kind === TripsPage.Loading
        width: parent.width
        height: 18 + 80
        Spinner {
            anchors.centerIn: parent
        }
    }

    Column {
        objectName: "tripsError" + content.nameSuffix
        visible: content.kind === TripsPage.Error
        width: parent.width
        topPadding: 32
        bottomPadding: 32
        spacing: 10
        PlainText {
            width: parent.width
            text: content.errorText
            font.pixelSize: 13
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        PressableButton {
            objectName: "retryTrips" + content.nameSuffix
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: content.retry()
            PlainText {
                text: "重试"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
        }
    }

    PlainText {
        objectName: "tripsEmpty" + content.nameSuffix
        visible: content.kind === TripsPage.Empty
        width: parent.width
        topPadding: 40
        bottomPadding: 40
        text: "这天没有行程记录"
        font.pixelSize: 14
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
    }

    CardSurface {
        objectName: "tripsSummary" + content.nameSuffix
        visible: content.kind === TripsPage.Trips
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
                value: content.totalMileage
                unit: "km"
                label: "总里程"
            }
            SummaryValue {
                id: fuel
                value: content.totalFuel
                unit: "L"
                label: "总用油量"
            }
            SummaryValue {
                id: count
                value: content.tripCount
                unit: "段"
                label: "行程"
            }
        }
    }

    Repeater {
        model: content.kind === TripsPage.Trips ? content.tripList : null
        delegate: TripCard {
            width: parent ? parent.width : 0
        }
        onItemAdded: (index, item) => {
            const card = item as TripCard;
            card.objectName = "tripCard" + index + content.nameSuffix;
            card.clicked.connect(() => content.openTrip(index));
        }
    }
}
