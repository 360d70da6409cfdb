import QtQuick
import Tovren.Components
import Tovren.Location
import Tovren.Map
import Tovren.Pages

// The trip sheet's content: the title bar with "关闭", the track on a map with its start
// and end markers (or a note when it is too short to draw), and the six metric rows.
Item {
    id: sheet

    required property TripDetailModel detail
    // The sheet is open.
    property bool open: false

    signal closeRequested

    AppBackground {
        anchors.fill: parent
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: titleText.height + 28

            PlainText {
                id: titleText
                x: 24
                y: 14
                text: "行程详情"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PressableButton {
                objectName: "closeTrip"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: titleText.verticalCenter
                onClicked: sheet.closeRequested()
                PlainText {
                    text: "关闭"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
            }
        }

        Item {
            id: trackArea
            width: parent.width
            height: Math.max(0, sheet.height - y - metrics.height)

            PlainText {
                objectName: "noTrack"
                anchors.centerIn: parent
                visible: !sheet.detail.hasTrack
                text: "这段行程没有轨迹点"
                font.pixelSize: 14
                color: Theme.textSecondary
            }

            MapView {
                id: map
                objectName: "tripMap"
                anchors.fill: parent
                visible: sheet.detail.hasTrack
                // Tiles only for a track on an open sheet.
                tileTemplate: sheet.detail.hasTrack && sheet.open ? sheet.detail.tileTemplate : ""
                backgroundColor: Theme.isDarkBackground ? "#3A3A3D" : "#E4E4E2"

                function fit() {
                    const r = sheet.detail.fitRegion;
                    if (r.length === 4)
                        setRegion(r[0], r[1], r[2], r[3], false);
                }
                Component.onCompleted: fit()
                Connections {
                    target: sheet.detail
                    function onTripChanged() {
                        map.fit();
                    }
                }

                MapPinch {
                    map: map
                }

                MapPolyline {
                    objectName: "tripTrack"
                    map: map
                    points: sheet.detail.track
                    color: "#2F7CF6"
                    lineWidth: 4
                }

                TripMarker {
                    objectName: "startMarker"
                    readonly property point at: map.toItem(sheet.detail.startPoint, map.visibleMapRect)
                    x: at.x - width / 2
                    y: at.y - height
                    symbol: "circle.fill"
                    tint: Theme.success
                    title: "起点"
                }
                TripMarker {
                    objectName: "endMarker"
                    readonly property point at: map.toItem(sheet.detail.endPoint, map.visibleMapRect)
                    x: at.x - width / 2
                    y: at.y - height
                    symbol: "flag.fill"
                    tint: Theme.danger
                    title: "终点"
                }
            }
        }

        Column {
            id: metrics
            x: 24
            width: parent.width - 48
            topPadding: 6
            bottomPadding: 6

            Repeater {
                model: sheet.detail.rows
                delegate: Column {
                    id: metric
                    required property int index
                    required property var modelData
                    width: parent ? parent.width : 0

                    Rectangle {
                        visible: metric.index > 0
                        width: parent.width
                        height: 1
                        color: Theme.hairline
                    }
                    StatusRow {
                        objectName: "tripRow" + metric.index
                        width: parent.width
                        label: metric.modelData.label
                        value: metric.modelData.value
                        valueColor: Theme.textTertiary
                    }
                }
            }
        }
    }
}
