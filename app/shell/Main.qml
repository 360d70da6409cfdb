import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Shell

// The app's one window: phone-shaped, holding the root view. From the moment it shows,
// before its first frame is drawn, it is in the root view's base colour, whatever the
// page colour: the start shows no flash of another colour. Once the content is mounted
// it takes the page colour, for what a resize uncovers before the next frame.
Window {
    id: window

    width: 390
    height: 844
    visible: true
    color: rootView.contentShown ? Theme.backgroundColor : rootView.baseColor
    title: "澄途驭控"

    NativeBackground {
        window: window
        color: window.color
    }

    FramePacer {
        window: window
    }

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

    // Qt's own dialogs (the background sheet's colour dialog) lie over the window's
    // content and draw with its palette: the page's colours, its cards and its text.
    // The palette is taken once: a binding to it would run again at each colour set.
    property QtObject dialogPalette
    Component.onCompleted: dialogPalette = contentItem.palette
    Binding { target: window.dialogPalette; property: "window"; value: Theme.backgroundColor }
    Binding { target: window.dialogPalette; property: "windowText"; value: Theme.textPrimary }
    Binding { target: window.dialogPalette; property: "base"; value: Theme.cardFill }
    Binding { target: window.dialogPalette; property: "alternateBase"; value: Theme.cardFill }
    Binding { target: window.dialogPalette; property: "text"; value: Theme.textPrimary }
    Binding { target: window.dialogPalette; property: "button"; value: Theme.cardFill }
    Binding { target: window.dialogPalette; property: "buttonText"; value: Theme.textPrimary }
    Binding { target: window.dialogPalette; property: "light"; value: Theme.cardFill }
    Binding { target: window.dialogPalette; property: "midlight"; value: Theme.cardFill }
    Binding { target: window.dialogPalette; property: "mid"; value: Theme.textTertiary }
    Binding { target: window.dialogPalette; property: "dark"; value: Theme.textTertiary }
    Binding { target: window.dialogPalette; property: "highlight"; value: Theme.accent }
    Binding { target: window.dialogPalette; property: "placeholderText"; value: Theme.textSecondary }

    RootView {
        id: rootView
        anchors.fill: parent
        active: lifecycle.active
    }
}
