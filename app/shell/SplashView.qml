import QtQuick
import QtQuick.Window

// The splash artwork with a sheen that sweeps once across the logo.
Item {
    id: splash

    property real sheenT: 0

    signal tapped

    function playSheen() {
        sheenLayer.active = true;
        sheen.start();
    }

    Image {
        anchors.fill: parent
        source: splash.visible ? "images/SplashArt.svg" : ""
        sourceSize.width: width * Screen.devicePixelRatio
        sourceSize.height: height * Screen.devicePixelRatio
        fillMode: Image.PreserveAspectCrop
    }

    // The sheen is made only when it plays: the first frame shows the artwork alone.
    Loader {
        id: sheenLayer
        anchors.fill: parent
        active: false
        sourceComponent: Item {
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
                property real c: splash.sheenT * splash.sheenT * (3 - 2 * splash.sheenT) * 1.23 - 0.12
                fragmentShader: "qrc:/qt/qml/Tovren/Shell/shaders/sheen.frag.qsb"
            }
        }
    }

    NumberAnimation {
        id: sheen
        target: splash
        property: "sheenT"
        from: 0
        to: 1
        duration: 450
    }

    TapHandler {
        onTapped: splash.tapped()
    }
}
