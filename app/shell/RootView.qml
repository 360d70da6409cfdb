import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Shell

// The base colour, the login page or the signed-in shell, and the splash over them at
// launch. The swap between login page and shell cross-fades (0.35 s, eased in and out).
Item {
    id: root

    property bool active: false
    // The colour under everything, from before the first frame: the window shows it until
    // the content is mounted, whatever the page colour.
    readonly property color baseColor: "#292732"
    // The content (the page colour and a page) is mounted: from then on the window shows
    // the page colour where nothing of the app's is drawn yet (what a resize uncovers).
    readonly property bool contentShown: content.visible
    // The pages are made once the window has shown its first frame (the splash alone):
    // that frame does not wait for them.
    property bool firstFrameShown: false

    Connections {
        target: root.Window.window
        enabled: !root.firstFrameShown
        function onFrameSwapped() {
            root.firstFrameShown = true;
        }
    }

    // Under the splash until the pages show; then the page colour covers it, and it is
    // not drawn in every frame under them.
    Rectangle {
        anchors.fill: parent
        color: root.baseColor
        visible: !content.visible
    }

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        visible: sequence.contentReady && root.firstFrameShown

        AppBackground {
            anchors.fill: parent
        }

        // The pages and their sheets keep a readable width: in a wider window they stand
        // in a column down its middle, the page colour beside them.
        Item {
            id: column
            objectName: "contentColumn"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.contentWidth(parent.width)
            height: parent.height

            // In the swap both pages show: the page that goes fades out as the page that
            // comes fades in.
            Loader {
                id: login
                objectName: "loginLoader"
                // Only once the stored session has been read: no login page flashes by.
                readonly property bool wanted: AppStore.sessionRestored && !AppStore.hasSession
                anchors.fill: parent
                active: content.visible && (wanted || opacity > 0)
                // The keys go to the page that is wanted.
                focus: wanted
                opacity: wanted ? 1 : 0
                // By its file, not as an inline component: the page and the types it
                // uses are read when the Loader first becomes active, not before the
                // window's first frame.
                source: "LoginView.qml"
                Behavior on opacity {
                    NumberAnimation { id: loginFade; duration: 350; easing.type: Easing.InOutQuad }
                }
            }

            Loader {
                id: shell
                objectName: "shellLoader"
                readonly property bool wanted: AppStore.hasSession
                anchors.fill: parent
                active: content.visible && (wanted || opacity > 0)
                focus: wanted
                opacity: wanted ? 1 : 0
                // By its file, as the login page: every page of the shell is read only
                // once it is signed in.
                source: "MainShellView.qml"
                Behavior on opacity {
                    NumberAnimation { id: shellFade; duration: 350; easing.type: Easing.InOutQuad }
                }
            }
        }

        Binding {
            target: shell.item
            property: "active"
            value: root.active
            when: shell.status === Loader.Ready
        }

        // Signed out, links do nothing: one held since the start is dropped.
        readonly property bool signedOut: visible && AppStore.sessionRestored && !AppStore.hasSession
        onSignedOutChanged: {
            if (signedOut)
                Instance.dropPendingLink();
        }
    }

    // The keys' way back, for whatever closes over a page (a sheet, a dialog, Qt's colour
    // dialog): one that leaves the keys with the window itself, where no page hears them,
    // gives them to the page shown, and through its focus chain to what is still open on
    // it. A window that loses them to the desktop holds none, and waits. Heard from the
    // window's signal, not through a binding: giving the keys changes the item that holds
    // them while the change is still being told.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            root.returnKeys();
        }
    }

    function returnKeys() {
        if (!Window.contentItem || Window.activeFocusItem !== Window.contentItem)
            return;
        if (shell.wanted)
            shell.forceActiveFocus();
        else if (login.wanted)
            login.forceActiveFocus();
    }

    SplashView {
        id: splash
        objectName: "splash"
        anchors.fill: parent
        z: 1
        // Gone, it lets its artwork go: nothing of it is kept for the rest of the run.
        visible: !sequence.splashGone
        onTapped: sequence.finish()
    }

    SplashSequence {
        id: sequence
        // Until the stored session is read: the owner may be unlocking the keyring.
        held: !AppStore.sessionRestored
        onExitStartedChanged: if (exitStarted) splash.playSheen()
    }

    Component.onCompleted: sequence.start()
}
