import QtQuick
import Tovren.Components

// A round glass button with a symbol. The glass blurs `backdrop` (an item behind the
// button that does not contain it), which is drawn again only when it changes; without
// a backdrop the glass is a plain translucent disc.
PressableButton {
    id: button

    property string systemName
    property real iconSize: 16
    property Item backdrop: null

    implicitWidth: 44
    implicitHeight: 44

    Item {
        width: 44
        height: 44

        Item {
            id: glass
            width: 40
            height: 40
            anchors.centerIn: parent

            ShaderEffectSource {
                id: behind
                visible: false
                sourceItem: button.backdrop
                live: true
                recursive: false
                smooth: true
                // A small copy: drawn large, the GPU's filtering blurs it.
                textureSize: "12x12"
                sourceRect: button.backdrop ? button.backdrop.mapFromItem(glass, 0, 0, glass.width, glass.height)
                                            : Qt.rect(0, 0, 1, 1)
            }
            ShaderEffect {
                anchors.fill: parent
                visible: button.backdrop !== null
                property variant source: behind
                property color tint: Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(1, 1, 1, 0.40)
                property real spread: 1 / 12
                fragmentShader: "qrc:/qt/qml/Tovren/Components/shaders/glass.frag.qsb"
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: button.backdrop !== null ? "transparent"
                       : Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.45)
                border.width: 1
                border.color: Theme.isDarkBackground ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.08)
            }
            Icon {
                anchors.centerIn: parent
                name: button.systemName
                size: button.iconSize
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
        }
    }
}
