import QtQuick
import Tovren.Components

// The toast at the bottom that tells the outcome of a manual update check. It fades in
// and out (0.25 s); while fading out it keeps its last text.
Item {
    id: toast

    property string text
    readonly property bool showing: text.length > 0
    property string shownText

    onTextChanged: if (text.length > 0) shownText = text

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 26
        width: label.implicitWidth + 32
        height: label.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.82)
        border.width: 1
        border.color: Theme.hairline
        opacity: toast.showing ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        PlainText {
            id: label
            objectName: "toastText"
            anchors.centerIn: parent
            text: toast.shownText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: "white"
        }
    }
}
