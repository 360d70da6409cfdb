import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Pages

// The A/C page: the cabin (or the car model's state) over 45 % of the height fading
// into the background at its foot, the A/C card, the command feedback and, at the
// bottom, the time of the car's data. It sends nothing itself.
Item {
    id: page

    ACPageModel {
        id: pageModel
        store: AppStore
    }

    Column {
        width: parent.width

        Entrance {
            width: parent.width
            height: page.height * 0.45
            index: 0

            Item {
                objectName: "sceneArea"
                width: page.width
                height: page.height * 0.45
                clip: true

                CabinSlot {
                    anchors.fill: parent
                    page: pageModel
                }
                // The fade into the background; touches pass through.
                Rectangle {
                    objectName: "bottomFade"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 42
                    gradient: Gradient {
                        GradientStop {
                            position: 0
                            color: Qt.rgba(Theme.backgroundColor.r, Theme.backgroundColor.g, Theme.backgroundColor.b, 0)
                        }
                        GradientStop {
                            position: 1
                            color: Theme.backgroundColor
                        }
                    }
                }
            }
        }

        Entrance {
            width: parent.width
            height: card.implicitHeight + 16
            index: 1

            ACControlCard {
                id: card
                x: 24
                y: 16
                width: page.width - 48
            }
        }

        Item {
            width: parent.width
            height: 12 + feedback.height

            DoorPhaseLine {
                id: feedback
                y: 12
                width: parent.width
            }
        }
    }

    PlainText {
        objectName: "dataTime"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        text: pageModel.dataTimeText
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}
