import QtQuick
import Tovren.Account
import Tovren.Components
import Tovren.Core

// The "安全性" page: the door lock, the control PIN and whether the car is online as the
// store publishes them, and how the PIN, the commands and the login are kept safe.
Item {
    id: page

    SecurityRows {
        id: rows
        store: AppStore
    }

    Flickable {
        id: scroll
        objectName: "securityScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.height
        // Nothing scrolls into the header above the page.
        clip: true

        Column {
            id: stack
            x: 24
            width: scroll.width - 48
            topPadding: 8
            bottomPadding: 34

            Entrance {
                index: 0
                width: stack.width
                Column {
                    width: parent.width

                    StatusRow {
                        objectName: "doorLockRow"
                        width: parent.width
                        label: "车门锁"
                        value: rows.doorLockText
                        valueColor: rows.locked ? Theme.textTertiary : Theme.accent
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "pinRow"
                        width: parent.width
                        label: "车控 PIN"
                        value: rows.pinText
                        valueColor: rows.pinVerified ? Theme.success : Theme.textTertiary
                    }
                    Hairline {}
                    StatusRow {
                        objectName: "onlineRow"
                        width: parent.width
                        label: "车辆在线"
                        value: rows.onlineText
                        valueColor: rows.online ? Theme.success : Theme.textTertiary
                    }
                }
            }

            Entrance {
                index: 1
                width: stack.width
                Column {
                    width: parent.width
                    topPadding: 22
                    spacing: 12

                    InfoBlock {
                        width: parent.width
                        title: "车控密码保护"
                        body: "上锁/解锁需先验证与官方 App 相同的车控 PIN。PIN 加密后发往云端验证，验证后约 10 分钟内免重复输入；只有在设置里预存时才写入系统钥匙串。"
                    }
                    InfoBlock {
                        width: parent.width
                        title: "远程网络控制"
                        body: "全部控制经星穹车联 skyvane 或 asc 通道下发（与官方 App 相同通道），请求带登录凭证与签名校验。"
                    }
                    InfoBlock {
                        width: parent.width
                        title: "登录凭证"
                        body: "登录会话保存在系统钥匙串中；退出登录即清除。短信验证码不会被记录；PIN 只在你预存时保存在钥匙串里。"
                    }
                }
            }
        }
    }

    ScrollIndicator {
        flickable: scroll
    }
}
