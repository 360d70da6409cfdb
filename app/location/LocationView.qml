import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Location
import Tovren.Pages

// The car location page: the car on the live map with the follow button, four
// information tiles and two action tiles under it, and the command feedback; an empty
// state with "刷新状态" while the status has no usable position. The page works only
// while the shell's `navigator` shows it: the shell keeps it a while after back, and
// makes a new one to show it again.
Item {
    id: page
    objectName: "locationView"

    property ShellNavigator navigator
    readonly property bool leftBehind: navigator !== null && navigator.page !== ShellPage.Location

    LocationPage {
        id: location
        objectName: "locationModel"
        store: AppStore
    }

    Component.onCompleted: location.shown()
    Component.onDestruction: location.hidden()
    onLeftBehindChanged: if (leftBehind) location.hidden()

    Column {
        anchors.fill: parent

        LastOnlineBar {
            width: parent.width
            topPadding: 6
            bottomPadding: 6
        }

        // The empty state.
        Column {
            objectName: "locationEmpty"
            visible: !location.hasCar
            width: parent.width
            height: parent.height - y
            spacing: 12

            Item {
                width: 1
                height: Math.max(0, (parent.height - emptyBody.height) / 2 - 12)
            }
            Column {
                id: emptyBody
                width: parent.width
                spacing: 12

                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "location.slash"
                    size: 36
                    font.weight: Font.Light
                    color: Theme.textSecondary
                }
                PlainText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无定位数据"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                PlainText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "车辆上报位置后，这里会显示地图定位"
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
                PressableButton {
                    objectName: "refreshStatus"
                    anchors.horizontalCenter: parent.horizontalCenter
                    onClicked: location.refreshStatus()
                    PlainText {
                        topPadding: 4
                        text: "刷新状态"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
            }
        }

        // The map card.
        Column {
            id: card
            objectName: "locationCard"
            visible: location.hasCar
            width: parent.width
            height: parent.height - y

            Item {
                width: parent.width
                height: Math.max(120, card.height - tiles.height - feedback.height - 12)

                LiveCarMap {
                    objectName: "liveCarMap"
                    anchors.fill: parent
                    interactive: !edge.touched
                    carLatitude: location.carLatitude
                    carLongitude: location.carLongitude
                    carTitle: location.carTitle
                    // Without a car nothing is shown, and no tile is asked for.
                    tileTemplate: location.hasCar ? location.tileTemplate : ""
                    displayUser: location.follow.isActive
                    headingDegrees: location.follow.headingDegrees
                    followToken: location.followToken
                    routePolyline: location.follow.isActive ? location.router.polyline : []
                    routeVersion: location.router.version
                    routeIsFallback: location.router.isFallback
                    follow: location.follow
                    onUserLocation: (latitude, longitude) => location.handleUserLocation(latitude, longitude)
                }

                PressableButton {
                    objectName: "followButton"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.rightMargin: 14
                    anchors.bottomMargin: 14
                    width: 44
                    height: 44
                    onClicked: location.toggleFollow()

                    SoftShadow {
                        objectName: "followShadow"
                        width: 44
                        height: 44
                        radius: 22
                        blur: 6
                        offset: Qt.point(0, 2)
                        color: Qt.rgba(0, 0, 0, 0.25)
                    }
                    Rectangle {
                        width: 44
                        height: 44
                        radius: 22
                        color: Qt.rgba(Theme.cardFill.r, Theme.cardFill.g, Theme.cardFill.b, 0.92)
                        border.width: 1
                        border.color: Theme.hairline

                        Icon {
                            anchors.centerIn: parent
                            name: location.follow.isActive ? "location.fill" : "location"
                            size: 17
                            font.weight: Font.DemiBold
                            color: location.follow.isActive ? Theme.success : Theme.textPrimary
                        }
                    }
                }
            }

            Grid {
                id: tiles
                x: 24
                width: parent.width - 48
                topPadding: 10
                columns: 2
                columnSpacing: 8
                rowSpacing: 8
                readonly property real cell: (width - columnSpacing) / 2

                InfoTile {
                    objectName: "addressTile"
                    width: tiles.cell
                    title: "停放地址"
                    value: location.addressText
                    lines: 2
                }
                InfoTile {
                    objectName: "distanceTile"
                    width: tiles.cell
                    title: "直连距离"
                    value: location.distanceText
                    note: location.routeSummaryText
                }
                InfoTile {
                    objectName: "coordinateTile"
                    width: tiles.cell
                    title: "经纬度"
                    value: location.coordinateText
                    valueSize: 13
                    lines: 2
                }
                InfoTile {
                    objectName: "statusTile"
                    width: tiles.cell
                    title: "车辆状态"
                    value: location.statusText
                }
                ActionTile {
                    objectName: "navigateTile"
                    width: tiles.cell
                    symbol: "arrow.triangle.turn.up.right.diamond.fill"
                    title: "导航到车"
                    subtitle: "选择导航应用"
                    onClicked: location.openNavigationChooser()
                }
                ActionTile {
                    objectName: "findCarTile"
                    width: tiles.cell
                    symbol: "speaker.wave.2.fill"
                    title: "鸣笛闪灯"
                    subtitle: "闪灯鸣笛寻车"
                    onClicked: location.findCar()
                }
            }

            Item {
                id: feedback
                width: parent.width
                height: line.height + 12
                DoorPhaseLine {
                    id: line
                    x: 24
                    y: 6
                    width: parent.width - 48
                    height: implicitHeight
                }
            }
        }
    }

    // The map would take the shell's back swipe for a pan.
    BackSwipeEdge {
        id: edge
    }

    // Over the whole window, the page's header included.
    WindowOverlay {
        page: page

        ConfirmationDialog {
            id: navigationDialog
            objectName: "navigationDialog"
            anchors.fill: parent
            title: "导航到车"
            message: location.navMessage
            choices: location.navChoices
            destructive: false
            onChosen: index => location.chooseNavigation(index)
            onCancelled: location.closeNavigation()
        }
    }
    // The dialog closes itself on a choice: the page's flag opens it each time.
    Binding {
        target: navigationDialog
        property: "open"
        value: location.navDialogOpen
    }
}
