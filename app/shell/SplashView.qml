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
        sourceComponent: SplashSheen {}
    }

    Binding {
        target: sheenLayer.item
        property: "sheenT"
        value: splash.sheenT
        when: sheenLayer.status === Loader.Ready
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
