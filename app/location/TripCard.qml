import QtQuick
import Tovren.Components
import Tovren.Pages

// One trip of the day: its times with the track link and the duration badge, its
// distance, and its chips. A tap opens its sheet.
PressableButton {
    id: card

    required property string timeLine
    required property bool showsTrack
    required property string duration
    required property string distance
    required property string chips

    height: body.height

    CardSurface {
        width: card.width
        height: body.height
        radius: 20

        Column {
            id: body
            width: parent.width
            padding: 16
            spacing: 8

            Item {
                width: parent.width - 32
                height: Math.max(time.height, badge.height)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    PlainText {
                        id: time
                        text: card.timeLine
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    PlainText {
                        anchors.verticalCenter: time.verticalCenter
                        visible: card.showsTrack
                        text: "看轨迹 ›"
                        font.pixelSize: 11
                        color: Theme.textSecondary
                    }
                }
                Rectangle {
                    id: badge
                    objectName: "durationBadge"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.duration.length > 0
                    width: badgeText.width + 16
                    height: badgeText.height + 6
                    radius: height / 2
                    color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.10)
                    PlainText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: card.duration
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.textTertiary
                    }
                }
            }
            Row {
                spacing: 3
                PlainText {
                    id: distanceText
                    text: card.distance
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                PlainText {
                    y: distanceText.baselineOffset - baselineOffset
                    text: "km"
                    font.pixelSize: 12
                    color: Theme.textTertiary
                }
            }
            PlainText {
                objectName: "tripChips"
                width: parent.width - 32
                visible: card.chips.length > 0
                text: card.chips
                font.pixelSize: 12
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
