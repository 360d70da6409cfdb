import QtQuick
import Tovren.Components

// A command of the deck's row: a round face with the symbol and the title under it.
PressableButton {
    id: button

    property string symbol
    property string title

    width: 76
    height: column.implicitHeight

    Column {
        id: column
        width: 76
        spacing: 7

        Item {
            width: 58
            height: 58
            anchors.horizontalCenter: parent.horizontalCenter

            GradientDisc {
                anchors.fill: parent
                topOpacity: 0.14
                bottomOpacity: 0.04
            }
            Icon {
                anchors.centerIn: parent
                name: button.symbol
                size: 22
                color: Theme.textPrimary
            }
        }
        PlainText {
            objectName: "discTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.title
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.textTertiary
        }
    }
}
