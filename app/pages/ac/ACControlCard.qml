import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Pages

// The A/C card: the set temperature between its two steps (dimmed and disabled while
// the A/C is off), then the power with its fan, front defrost and air purification
// (placeholders that only show a hint on accounts without them).
Item {
    id: card
    objectName: "acControlCard"

    implicitHeight: column.implicitHeight

    ACCardModel {
        id: climate
        objectName: "climate"
        store: AppStore
    }

    Column {
        id: column
        width: parent.width

        Item {
            id: surface
            width: parent.width
            height: content.implicitHeight + 24

            SoftShadow {
                anchors.fill: parent
                radius: 22
                blur: 12
                offset: Qt.point(0, 5)
                color: Qt.rgba(0, 0, 0, 0.14)
            }
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: Qt.rgba(Theme.backgroundColor.r, Theme.backgroundColor.g, Theme.backgroundColor.b, 0.88)
                border.width: 1
                border.color: Theme.hairline
            }

            Column {
                id: content
                x: 16
                y: 12
                width: parent.width - 32

                // Wider than the card when it must be: it then reaches into the padding.
                Item {
                    width: parent.width
                    height: temperatureRow.height
                    opacity: climate.acOn ? 1 : 0.45

                    Row {
                        id: temperatureRow
                        objectName: "temperatureRow"
                        anchors.horizontalCenter: parent.horizontalCenter
                        readonly property real fixedWidth: 40 + 46 + readout.width + 46 + 40
                        readonly property real gap: Math.max(4, (parent.width - fixedWidth) / 2)

                        StepButton {
                            objectName: "stepDown"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "chevron.left"
                            enabled: climate.acOn
                            onClicked: climate.stepTemperature(-0.5)
                        }
                        Item {
                            width: temperatureRow.gap
                            height: 1
                        }
                        Preview {
                            objectName: "lowerPreview"
                            text: climate.lowerPreview
                        }
                        PlainText {
                            id: readout
                            objectName: "temperature"
                            width: Math.max(130, implicitWidth)
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: climate.temperatureText
                            font.pixelSize: 52
                            font.weight: Font.Light
                            color: Theme.textPrimary
                        }
                        Preview {
                            objectName: "upperPreview"
                            text: climate.upperPreview
                        }
                        Item {
                            width: temperatureRow.gap
                            height: 1
                        }
                        StepButton {
                            objectName: "stepUp"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "chevron.right"
                            enabled: climate.acOn
                            onClicked: climate.stepTemperature(0.5)
                        }
                    }
                }

                Item {
                    width: parent.width
                    height: 13

                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.hairline
                    }
                }

                Row {
                    id: functions
                    topPadding: 12
                    width: parent.width
                    readonly property real tileWidth: width / 3

                    FunctionTile {
                        id: power
                        objectName: "powerTile"
                        width: functions.tileWidth
                        symbol: "fan.fill"
                        symbolSize: 17
                        title: "电源"
                        on: climate.acOn
                        onClicked: climate.togglePower()

                        RotationAnimator {
                            id: fan
                            target: power.symbolItem
                            from: 0
                            to: 360
                            duration: 2200
                            loops: Animation.Infinite
                            // Seen only: not while covered, hidden or minimised.
                            running: climate.fanSpinning && power.visible && power.Window.visibility !== Window.Hidden
                                     && power.Window.visibility !== Window.Minimized
                            onRunningChanged: {
                                // Stopped, the fan stands upright at once.
                                if (!running)
                                    power.symbolRotation = 0;
                            }
                        }
                    }
                    FunctionTile {
                        objectName: "defrostTile"
                        width: functions.tileWidth
                        symbol: "windshield.front.and.heat.waves"
                        title: "前除霜"
                        placeholder: !climate.supportsFrontDefrost
                        on: climate.defrostOn
                        onClicked: climate.supportsFrontDefrost ? climate.toggleDefrost() : climate.showPlaceholderHint()
                    }
                    FunctionTile {
                        objectName: "purifyTile"
                        width: functions.tileWidth
                        symbol: "leaf"
                        title: "空气净化"
                        placeholder: !climate.supportsAirPurifier
                        on: climate.purifyOn
                        onClicked: climate.supportsAirPurifier ? climate.togglePurify() : climate.showPlaceholderHint()
                    }
                }
            }
        }

        // The placeholders' hint, easing in and out (0.2 s).
        Item {
            width: parent.width
            height: climate.placeholderHint !== "" ? hint.implicitHeight + 10 : 0
            clip: true

            Behavior on height {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }

            PhaseFeedbackLine {
                id: hint
                objectName: "placeholderHint"
                y: 10
                width: parent.width
                kind: PhaseFeedbackLine.Kind.Note
                text: climate.placeholderHint
            }
        }
    }

    // The reading one step down or up, faint beside the set one; empty where the step
    // would leave the range, keeping its 46 points.
    component Preview: PlainText {
        width: 46
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 16
        font.weight: Font.Light
        color: Theme.textSecondary
        opacity: 0.5
    }
}
