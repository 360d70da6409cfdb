import QtQuick
import Tovren.Components
import Tovren.Pages

// The detail page's header: the car's name, the model line, the plate chip (only for
// a plate) and the online badge.
Column {
    id: header

    required property DetailPage page

    spacing: 8
    bottomPadding: 14

    PlainText {
        objectName: "detailCarName"
        width: header.width
        text: header.page.carName
        elide: Text.ElideRight
        font.pixelSize: 24
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    PlainText {
        width: header.width
        text: header.page.modelLine
        elide: Text.ElideRight
        font.pixelSize: 13
        color: Theme.textTertiary
    }
    Row {
        topPadding: 4
        spacing: 12

        Rectangle {
            objectName: "plateChip"
            visible: header.page.plate !== ""
            anchors.verticalCenter: badge.verticalCenter
            width: plateText.implicitWidth + 18
            height: plateText.implicitHeight + 8
            radius: 5
            color: Qt.rgba(0.03, 0.25, 0.62, 1)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.85)

            PlainText {
                id: plateText
                objectName: "plateText"
                anchors.centerIn: parent
                text: header.page.plate
                font.pixelSize: 13
                font.bold: true
                font.letterSpacing: 1.5
                color: "white"
            }
        }
        Row {
            id: badge
            objectName: "onlineBadge"
            spacing: 6

            BreathingDot {
                objectName: "onlineDot"
                anchors.verticalCenter: parent.verticalCenter
                active: header.page.online
            }
            PlainText {
                objectName: "onlineText"
                anchors.verticalCenter: parent.verticalCenter
                text: header.page.online ? "在线" : "离线"
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }
    }
}
