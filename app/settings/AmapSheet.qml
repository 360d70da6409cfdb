import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Settings

// The owner's own key of the map provider's web service, and the link to its console.
TextSettingSheet {
    id: sheet

    property CredentialSheets credentials

    label: "API Key"
    text: Settings.amapKey
    placeholder: "粘贴你的高德 Key"
    fieldWidth: 200
    fieldPixelSize: 13
    fieldWeight: Font.Normal
    fieldFamily: "monospace"
    note: "把行程起终点、车辆位置的坐标解析成地名用；只存这台手机，不上传。不填则不解析地名（地图和轨迹不受影响）"
    onEdited: text => Settings.amapKey = text

    PressableButton {
        objectName: "amapConsoleLink"
        visible: sheet.credentials.amapConsoleURL.length > 0
        implicitWidth: link.width
        implicitHeight: link.height
        onClicked: sheet.credentials.openLink(sheet.credentials.amapConsoleURL)

        Column {
            id: link
            topPadding: 4
            spacing: 2

            PlainText {
                text: "免费申请 Key"
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.link
            }
            PlainText {
                text: sheet.credentials.amapConsoleText
                font.pixelSize: 11
                color: Theme.textSecondary
            }
        }
    }
}
