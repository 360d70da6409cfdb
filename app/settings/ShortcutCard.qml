import QtQuick
import Tovren.Components

// One action of the shortcuts sheet: its symbol and title, dimmed with a badge while
// it is not yet available. The grid makes it as tall as its row; the content stays at
// the top.
Rectangle {
    id: card
    required property var modelData
    objectName: "shortcut-" + modelData.id
    implicitHeight: content.height + 24
    radius: 16
    color: Theme.cardFill
    border.width: 1
    border.color: Theme.hairline

    Column {
        id: content
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 7

        Rectangle {
            width: 36
            height: 36
            radius: 18
            opacity: card.modelData.pending ? 0.55 : 1
            color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.1)

            Icon {
                anchors.centerIn: parent
                name: card.modelData.icon
                size: 17
                font.weight: Font.Light
                color: Theme.textTertiary
            }
        }
        PlainText {
            width: parent.width
            opacity: card.modelData.pending ? 0.65 : 1
            text: card.modelData.name
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Rectangle {
            objectName: "pendingBadge"
            visible: card.modelData.pending
            width: Math.min(parent.width, badge.width + 12)
            height: badge.height + 6
            radius: height / 2
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)

            PlainText {
                id: badge
                anchors.centerIn: parent
                width: Math.min(implicitWidth, content.width - 12)
                text: "待开放 · 参数待抓包"
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.accent
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 7
                maximumLineCount: 1
            }
        }
    }
}
