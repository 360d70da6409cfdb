import QtQuick
import QtQuick.Window

// The white sheen over the splash's logo: its centre follows sheenT from 0 to 1.
Item {
    id: sheen

    property real sheenT: 0

    Image {
        id: maskImage
        anchors.fill: parent
        source: "images/SplashLogoMask.svg"
        sourceSize.width: width * Screen.devicePixelRatio
        sourceSize.height: height * Screen.devicePixelRatio
        fillMode: Image.PreserveAspectCrop
        visible: false
    }

    ShaderEffect {
        anchors.fill: parent
        property variant mask: ShaderEffectSource {
            sourceItem: maskImage
            hideSource: true
        }
        // The smoothstep of sheenT, scaled: from -0.12 to 1.11.
        property real c: sheen.sheenT * sheen.sheenT * (3 - 2 * sheen.sheenT) * 1.23 - 0.12
        fragmentShader: "qrc:/qt/qml/Tovren/Shell/shaders/sheen.frag.qsb"
    }
}
