import QtQuick
import Tovren.Components

// The check-in capsule of the profile header: its symbol (a spinner while checking)
// and text in the colour of the check-in phase.
PressableButton {
    id: button

    property bool signedIn: false
    property bool failed: false
    property string label
    // Empty while checking: a spinner stands in its place.
    property string symbol
    property color fill

    readonly property color tone: signedIn ? Theme.success : failed ? Theme.danger : Theme.textTertiary

    implicitWidth: capsule.width
    implicitHeight: capsule.height

    Rectangle {
        id: capsule
        width: row.implicitWidth + 24
        height: row.implicitHeight + 14
        radius: height / 2
        color: button.fill

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5

            Spinner {
                visible: button.symbol.length === 0
                width: 15
                height: 15
                anchors.verticalCenter: parent.verticalCenter
                color: button.tone
            }
            Icon {
                visible: button.symbol.length > 0
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                size: 12
                font.weight: Font.DemiBold
                color: button.tone
            }
            PlainText {
                objectName: "checkinLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: button.tone
            }
        }
    }
}
