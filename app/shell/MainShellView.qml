import QtQuick
import Tovren.Account
import Tovren.Components
import Tovren.Core
import Tovren.Location
import Tovren.Pages
import Tovren.Settings
import Tovren.Shell

// The signed-in shell: the home page always underneath, one sub-page over it with its
// header, the confirmation card and the PIN sheet the store asks for, the refresh loop,
// the widget snapshot and the app's links. Where it is, and where back goes, is the
// navigator's, which also holds what lies open over a page: the settings page's sheets,
// the trips page's trip and the PIN sheet. Escape, Alt+Left and the edge swipe close
// the top one first (a sheet takes them itself, while it is open), then go back from a
// sub-page; the dialogs and the card over a page take Escape first too.
FocusScope {
    id: shell

    // The window is shown and not minimised.
    property bool active: false

    focus: true

    Keys.onEscapePressed: event => shell.keyBack(event)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier)
            shell.keyBack(event);
    }

    function keyBack(event: KeyEvent) {
        event.accepted = shellNavigator.canGoBack;
        if (shellNavigator.canGoBack)
            shellNavigator.back();
    }

    // The page switch that the pages are given.
    function go(target: int) {
        shellNavigator.go(target);
    }

    ShellNavigator {
        id: shellNavigator
        objectName: "navigator"
    }

    // The view of a sub-page. Pages that switch pages themselves emit `go(page)`; pages
    // that open something over themselves, or work only while shown, are given the
    // navigator.
    function pageComponent(target: int): Component {
        switch (target) {
        case ShellPage.Ac:
            return acPage;
        case ShellPage.Detail:
            return detailPage;
        case ShellPage.Profile:
            return profilePage;
        case ShellPage.Security:
            return securityPage;
        case ShellPage.Location:
            return locationPage;
        case ShellPage.Trips:
            return tripsPage;
        case ShellPage.Settings:
            return settingsPage;
        default:
            return null;
        }
    }

    Component {
        id: profilePage
        ProfileView {}
    }
    Component {
        id: securityPage
        SecurityView {}
    }
    Component {
        id: acPage
        ACView {}
    }
    Component {
        id: detailPage
        DetailView {}
    }
    Component {
        id: locationPage
        LocationView {}
    }
    Component {
        id: tripsPage
        TripsView {}
    }
    Component {
        id: settingsPage
        SettingsView {}
    }

    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onGo(target: int) {
            shell.go(target);
        }
    }

    Binding {
        target: ShellRules.takesNavigator(pageLoader.shownPage) ? pageLoader.item : null
        property: "navigator"
        value: shellNavigator
    }

    Item {
        id: pageLayer
        objectName: "pageLayer"
        anchors.fill: parent

        HomeView {
            id: home
            objectName: "homePage"
            anchors.fill: parent
            // Its ring and its car move only while it shows in a shown window; covered
            // by a sub-page, nothing of it is drawn or moves.
            isActive: shellNavigator.page === ShellPage.Home && shell.active
            visible: container.opacity < 1
            onGo: target => shell.go(target)
        }

        Item {
            id: container
            objectName: "pageContainer"
            anchors.fill: parent
            opacity: shellNavigator.page === ShellPage.Home ? 0 : 1
            visible: opacity > 0

            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }

            // Covers the home page while the container fades over it. Fully shown, the
            // container lies over nothing but the root's background of the same colour,
            // and each frame would fill the window with it twice; hidden, it still serves
            // as what the back button's glass blurs.
            AppBackground {
                id: backdrop
                anchors.fill: parent
                visible: container.opacity < 1
            }

            Column {
                anchors.fill: parent

                SubPageHeader {
                    id: header
                    objectName: "subPageHeader"
                    width: parent.width
                    title: ShellRules.pageTitle(pageLoader.shownPage)
                    backdrop: backdrop
                    onBack: shellNavigator.back()
                }

                Loader {
                    id: pageLoader
                    objectName: "pageLoader"
                    // The last sub-page stays while the container fades out.
                    property int shownPage: ShellPage.Detail
                    // No page is made before the first is shown: a page may load what it
                    // shows as it is made.
                    active: false
                    width: parent.width
                    height: parent.height - header.height
                    sourceComponent: shell.pageComponent(shownPage)
                }
            }
        }
    }

    Connections {
        target: shellNavigator
        function onPageChanged() {
            if (shellNavigator.page !== ShellPage.Home) {
                // A sub-page is made afresh each time it is shown, and once: the old one
                // goes before the page changes, so that the new one is not made twice.
                // What a page opens over itself leaves the page as it is.
                pageLoader.active = false;
                pageLoader.shownPage = shellNavigator.page;
                pageLoader.active = true;
            }
        }
    }

    // A drag from the left edge goes back, whatever lies under it (a sheet over it takes
    // the drag itself and closes).
    PointHandler {
        id: edgeSwipe
        property point start
        property point last
        onActiveChanged: {
            if (active) {
                start = point.pressPosition;
                last = start;
            } else if (shellNavigator.canGoBack
                       && ShellRules.isBackSwipe(start.x, last.x - start.x, last.y - start.y)) {
                shellNavigator.back();
            }
        }
        onPointChanged: if (active) last = point.position
    }

    NoticeBanner {
        objectName: "notice"
        x: 16
        y: 60
        width: parent.width - 32
        z: 1
    }

    CommandConfirmCard {
        objectName: "confirmCard"
        anchors.fill: parent
        z: 2
        commands: AppStore.commands
    }

    // The PIN sheet the store asks for, as the navigator's top entry: its dismissals go
    // back, which drops the waiting command.
    PinSheetEntry {
        store: AppStore
        navigator: shellNavigator
    }

    BottomSheet {
        id: pinSheet
        objectName: "pinSheet"
        anchors.fill: parent
        z: 3
        sheetHeight: 352
        open: shellNavigator.pinSheetOpen
        onDismissed: shellNavigator.back()

        PinSheet {
            anchors.fill: parent
            shown: pinSheet.open
        }
    }

    RefreshLoop {
        store: AppStore
        active: shell.active && AppStore.hasSession
    }

    SnapshotKeeper {
        store: AppStore
    }

    LinkRouter {
        id: router
        store: AppStore
        navigator: shellNavigator
    }

    Connections {
        target: Instance
        function onLinkReceived(link) {
            router.handle(link);
        }
    }

    Component.onCompleted: {
        NotificationPermission.requestIfUndetermined();
        const link = Instance.takePendingLink();
        if (link.length > 0)
            router.handle(link);
    }
}
