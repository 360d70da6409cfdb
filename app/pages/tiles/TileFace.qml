import QtQuick
import Tovren.Components
import Tovren.Pages

// The face of a control tile: the symbol, the title and a short bar lit while the
// tile's function is on, on a rounded, softly shaded background.
Item {
    id: face

    property string symbol
    property string title
    property bool highlighted: false

    Rectangle {
        anchors.fill: parent
        radius: 18
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b,
                               face.highlighted ? 0.24 : 0.10)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b,
                               face.highlighted ? 0.09 : 0.03)
            }
        }
        border.width: 1
        border.color: Theme.hairline
    }

    Column {
        anchors.centerIn: parent
        spacing: 3

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 21
            name: face.symbol
            size: 19
            color: Theme.textPrimary
        }
        PlainText {
            objectName: "tileTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: face.title
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.textTertiary
        }
        Rectangle {
            objectName: "indicator"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 18
            height: 2
            radius: 1
            color: face.highlighted ? Theme.textPrimary : "transparent"
        }
    }
}
