import QtQuick
import QtQuick.Window
import Tovren.Components

// The place of the 3D car on the home page, filling the page under the control layer.
// It takes what the car showcase takes from the page: the lift (the layer's posture),
// whether the page is shown, whether the A/C card is open, and the two taps. The car
// showcase stands here, given these same inputs, once it exists; until then the car's
// picture does, and a tap anywhere counts as a tap on the car.
Item {
    id: slot

    // The page's layerProgress: 0 resting, 1 lifted.
    property real liftProgress: 0
    property bool isActive: true
    property bool acPanelOpen: false

    // A tap on the car while the A/C card is closed.
    signal modelTapped
    // A tap anywhere while the A/C card is open.
    signal blankTapped

    AppBackground {
        anchors.fill: parent
    }

    Image {
        id: picture
        objectName: "carPicture"
        width: parent.width
        height: width * 580 / 780
        // Resting in the middle of the free space; lifted above the opened deck.
        y: parent.height * (0.45 - 0.13 * lift) - height / 2
        source: "qrc:/qt/qml/Tovren/Shell/images/HeroCar.svg"
        sourceSize.width: width * Screen.devicePixelRatio
        sourceSize.height: height * Screen.devicePixelRatio
        fillMode: Image.PreserveAspectFit

        property real lift: slot.liftProgress
        Behavior on lift {
            NumberAnimation {
                duration: Motion.springDuration(0.42, 0.88)
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Motion.springCurve(0.42, 0.88)
            }
        }
    }

    TapHandler {
        onTapped: {
            if (slot.acPanelOpen)
                slot.blankTapped();
            else
                slot.modelTapped();
        }
    }
}
