import QtQuick
import Tovren.Core
import Tovren.Shell

// The app's one window: phone-shaped, dark, holding the root view.
Window {
    id: window

    width: 390
    height: 844
    visible: true
    color: "#292732"
    title: "澄途驭控"

    AppLifecycle {
        id: lifecycle
        window: window
        store: AppStore
    }

    Connections {
        target: Instance
        function onActivationRequested() {
            window.raise();
            window.requestActivate();
        }
    }

    RootView {
        anchors.fill: parent
        active: lifecycle.active
    }
}
