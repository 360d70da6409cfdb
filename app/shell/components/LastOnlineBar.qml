import QtQuick
import Tovren.Components
import Tovren.Core

// "最后上线 …": when the car last reported its status.
PlainText {
    text: Format.lastOnlineText(AppStore.status.dataTime)
    font.pixelSize: 12
    font.weight: Font.Medium
    color: Theme.textTertiary
    elide: Text.ElideRight
    maximumLineCount: 1
    horizontalAlignment: Text.AlignHCenter
}
