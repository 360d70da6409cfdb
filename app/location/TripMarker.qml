import QtQuick
import Tovren.Components

// A marker of the trip map: a balloon in its tint with a white symbol, its point on the
// position (the item's bottom centre), and its title under the position.
Item {
    id: marker

    property string symbol
    property color tint
    property string title

    width: 30
    height: 38

    Rectangle {
        x: 10
        y: 24
        width: 10
        height: 10
        rotation: 45
        color: marker.tint
    }
    Rectangle {
        width: 30
        height: 30
        radius: 15
        color: marker.tint
        border.width: 2
        border.color: "white"
        Icon {
            anchors.centerIn: parent
            name: marker.symbol
            size: 13
            color: "white"
        }
    }
    PlainText {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.bottom
        text: marker.title
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.textPrimary
        style: Text.Outline
        styleColor: Theme.isDarkBackground ? "black" : "white"
    }
}
