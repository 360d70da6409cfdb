import QtQuick
import Tovren.Account
import Tovren.Components
import Tovren.Core

// The "我的" page: the header with the check-in, the cards 车辆信息, 账号信息 and 关于, and
// the logout behind a confirmation; over them the update toast and the update sheet.
// Made afresh each time it is shown, which asks for the check-in status once. The update
// sheet opens and closes as an entry on the shell's `navigator` over the page.
Item {
    id: page

    property ShellNavigator navigator

    ProfilePage {
        id: profilePage
        objectName: "profilePage"
        store: AppStore
        navigator: page.navigator
    }

    Flickable {
        id: scroll
        objectName: "profileScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.height
        // Nothing scrolls into the header above the page.
        clip: true
        interactive: !edge.touched

        Column {
            id: stack
            x: 24
            width: scroll.width - 48
            topPadding: 8
            bottomPadding: 34

            Entrance {
                index: 0
                width: stack.width
                ProfileHeader {
                    width: parent.width
                    profile: profilePage
                }
            }

            Entrance {
                index: 1
                width: stack.width
                ProfileSection {
                    width: parent.width
                    title: "车辆信息"

                    StatusRow {
                        width: parent.width
                        label: "车型"
                        value: "瑟梵 8 高能版 2.0T"
                        valueColor: Theme.textTertiary
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "carNameRow"
                        width: parent.width
                        label: "车名"
                        value: profilePage.carName
                        valueColor: Theme.textTertiary
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "plateRow"
                        width: parent.width
                        label: "车牌"
                        value: profilePage.plate
                        valueColor: Theme.textTertiary
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "vinRow"
                        width: parent.width
                        label: "VIN"
                        value: profilePage.maskedVin
                        valueColor: Theme.textTertiary
                    }
                }
            }

            Entrance {
                index: 2
                width: stack.width
                ProfileSection {
                    width: parent.width
                    title: "账号信息"

                    DriverNameRow {
                        width: parent.width
                        profile: profilePage
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "phoneRow"
                        width: parent.width
                        label: "手机号"
                        value: profilePage.maskedPhone
                        valueColor: Theme.textTertiary
                    }
                    Hairline {}
                    StatusRow {
                        width: parent.width
                        label: "登录状态"
                        value: "已登录"
                        valueColor: Theme.success
                    }
                }
            }

            Entrance {
                index: 3
                width: stack.width
                ProfileSection {
                    width: parent.width
                    title: "关于"

                    StatusRow {
                        width: parent.width
                        label: "应用"
                        value: "澄途驭控"
                        valueColor: Theme.textTertiary
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "versionRow"
                        width: parent.width
                        label: "版本"
                        value: profilePage.versionText
                        valueColor: Theme.textTertiary
                    }
                    Hairline {}
                    UpdateRow {
                        objectName: "updateRow"
                        width: parent.width
                        versionText: profilePage.versionText
                        onClicked: profilePage.runUpdateCheck()
                    }
                    Hairline {}
                    StatusRow {
                        width: parent.width
                        label: "服务"
                        value: "星穹车联 Quellar Cloud"
                        valueColor: Theme.textTertiary
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "modelCreditRow"
                        width: parent.width
                        label: "瑟梵8 车模"
                        value: ModelCredit.shortLine
                        valueColor: Theme.textTertiary
                    }
                }
            }

            Entrance {
                index: 4
                width: stack.width
                Item {
                    width: parent.width
                    height: 22 + logout.height

                    PressableButton {
                        id: logout
                        objectName: "logoutButton"
                        y: 22
                        width: parent.width
                        height: logoutLabel.implicitHeight + 30
                        onClicked: logoutDialog.open = true

                        Text {
                            id: logoutLabel
                            width: parent.width
                            height: parent.height
                            text: "退出登录"
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: Theme.danger
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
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

    UpdateToast {
        objectName: "updateToast"
        anchors.fill: parent
        text: profilePage.toast
    }

    // Over the whole window, the page's header included.
    WindowOverlay {
        page: page

        ConfirmationDialog {
            id: logoutDialog
            objectName: "logoutDialog"
            anchors.fill: parent
            title: "退出登录？"
            message: "退出后需要重新短信登录。设置页预存的车控密码会一并清除。"
            actionText: "退出登录"
            onAccepted: profilePage.logout()
        }

        BottomSheet {
            objectName: "updateSheet"
            anchors.fill: parent
            // Only the medium height: half the window.
            sheetHeight: Math.min(Math.round(Window.height / 2), page.height - 40)
            panelColor: Theme.backgroundColor
            open: profilePage.sheetOpen
            onDismissed: profilePage.dismissSheet()

            UpdateSheet {
                anchors.fill: parent
                notes: profilePage.sheetNotes
                canOpen: profilePage.canOpenUpdate
                onOpenTapped: profilePage.openUpdate()
                onLaterTapped: profilePage.dismissSheet()
            }
        }
    }

    Component.onCompleted: profilePage.appear()
}
