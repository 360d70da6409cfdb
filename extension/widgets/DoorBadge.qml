import QtQuick
import Tovren.Components
import Tovren.Widgets

// The door lock's state on a tinted capsule.
Rectangle {
    id: badge

    property WidgetEntry entry
    readonly property color tint: entry ? entry.doorColor : WidgetPalette.sub

    implicitWidth: content.implicitWidth + 14
    implicitHeight: content.implicitHeight + 7
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.13)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 3

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: badge.entry ? badge.entry.doorSymbol : ""
            size: 8.5
            color: badge.tint
        }
        WidgetText {
            objectName: "doorBadgeText"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.entry ? badge.entry.doorBadgeText : ""
            size: 10.5
            font.weight: Font.DemiBold
            color: badge.tint
        }
    }
}
