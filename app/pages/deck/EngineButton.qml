import QtQuick
import Tovren.Components
import Tovren.Pages

// The engine button: a large round face with the power symbol inside the turning ring
// (green while the engine runs), and what a tap does under it.
PressableButton {
    id: button

    property ControlDeckModel deck
    property bool isActive: true

    width: column.implicitWidth
    height: column.implicitHeight

    Column {
        id: column
        spacing: 7

        Item {
            width: 84
            height: 84
            anchors.horizontalCenter: parent.horizontalCenter

            GradientDisc {
                anchors.fill: parent
                topOpacity: 0.2
                bottomOpacity: 0.05
            }
            Icon {
                anchors.centerIn: parent
                name: "power"
                size: 32
                color: Theme.textPrimary
            }
            EngineRing {
                objectName: "engineRing"
                anchors.centerIn: parent
                color: button.deck && button.deck.engineRunning ? Theme.success : Theme.textPrimary
                running: button.isActive
                clock: button.deck
            }
        }
        PlainText {
            objectName: "engineCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.deck ? button.deck.engineCaption : ""
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.textTertiary
        }
    }
}
