import QtQuick
import Tovren.Components

// The car's marker: a dark balloon with the car symbol in white, its point on the car's
// position (the item's bottom centre). A tap shows its title above it.
Item {
    id: pin

    property string title

    width: 36
    height: 44

    Rectangle {
        id: head
        objectName: "carPinHead"
        width: 36
        height: 36
        radius: 18
        color: Qt.rgba(0.15, 0.15, 0.17, 1)
        border.width: 2
        border.color: "white"

        Icon {
            anchors.centerIn: parent
            name: "car.fill"
            size: 17
            color: "white"
        }
    }
    Rectangle {
        x: 18 - 5
        y: 29
        width: 10
        height: 10
        rotation: 45
        color: head.color
        z: -1
    }

    Rectangle {
        id: callout
        objectName: "carPinCallout"
        visible: false
        anchors.horizontalCenter: head.horizontalCenter
        anchors.bottom: head.top
        anchors.bottomMargin: 6
        width: calloutText.implicitWidth + 20
        height: 30
        radius: 8
        color: "white"
        PlainText {
            id: calloutText
            objectName: "carPinTitle"
            anchors.centerIn: parent
            text: pin.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: "black"
        }
    }

    TapHandler {
        onTapped: callout.visible = !callout.visible
    }
}
