import QtQuick
import Tovren.Components

// A button whose content shrinks to `pressedScale` and brightens while pressed, with a
// spring (response 0.28 s, damping 0.75). Children laid inside it are its content.
Item {
    id: button

    property real pressedScale: 0.96
    readonly property alias pressed: touch.pressed
    default property alias content: holder.data

    signal clicked

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: enabled ? 1 : 0.45

    Item {
        id: holder

        anchors.fill: parent
        scale: button.pressed ? button.pressedScale : 1
        layer.enabled: button.pressed
        layer.effect: ShaderEffect {
            property real amount: 0.18
            fragmentShader: "qrc:/qt/qml/Tovren/Components/shaders/brighten.frag.qsb"
        }

        Behavior on scale {
            SpringNumberAnimation {
                response: 0.28
                damping: 0.75
            }
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        enabled: button.enabled
        onClicked: button.clicked()
    }
}
