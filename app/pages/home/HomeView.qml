import QtQuick
import Tovren.Components
import Tovren.Core
import Tovren.Pages
import Tovren.Scene3D

// The home page: the car filling the page and, over it, the control layer with the
// top bar, the status cards, the refresh error and the control deck. A tap on the car
// raises or lowers the layer; raised, the A/C tile can grow into the A/C card, and
// lowering closes it. The shell makes the page once and keeps it under its other
// pages; everything here survives a visit to them.
Item {
    id: home

    // True while the shell shows this page.
    property bool isActive: true
    // The posture: 0 lowered, 1 raised, never anything between. What the layer draws
    // follows it with the spring as `shownProgress`.
    readonly property real layerProgress: homePosture.layerProgress
    readonly property bool acPanel: homePosture.acPanel
    readonly property bool demoMode: homePosture.demoMode
    // 0 with the deck shown, 1 with the demo panel: the two swap with an ease-in-out of
    // 0.35 s, fading and moving off the bottom edge.
    property real demoShown: demoMode ? 1 : 0

    property real shownProgress: layerProgress

    // The shell's page switch.
    signal go(int target)

    // The car's tap: raise, or lower (which closes the A/C card).
    function toggleControlLayer() {
        homePosture.toggleLayer();
    }

    HomePosture {
        id: homePosture
        demoMode: demoModel.on
    }

    DemoMode {
        id: demoModel
        objectName: "demoMode"
        store: AppStore
        posture: homePosture
    }

    Behavior on demoShown {
        NumberAnimation {
            duration: 350
            easing.type: Easing.InOutQuad
        }
    }

    Behavior on shownProgress {
        SpringNumberAnimation {
            response: 0.42
            damping: 0.88
        }
    }

    Entrance {
        anchors.fill: parent
        index: 1

        // The 3D car, or its download overlay while the model file is not ready.
        CarShowcase {
            id: showcase
            objectName: "showcase"
            anchors.fill: parent
            store: AppStore
            liftProgress: home.layerProgress
            isActive: home.isActive
            acPanelOpen: home.acPanel
            onModelTapped: home.toggleControlLayer()
            onBlankTapped: homePosture.closeACPanel()
            onEnterDemo: demoModel.enter()
            demo: demoModel.carState
        }
    }

    Item {
        id: controlLayer
        objectName: "controlLayer"
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 10
        anchors.bottomMargin: 20

        Entrance {
            id: topBar
            width: parent.width
            index: 0

            HomeTopBar {
                width: parent.width
                backdrop: showcase
                onDetailRequested: home.go(ShellPage.Detail)
                onSettingsRequested: home.go(ShellPage.Settings)
            }
        }

        StatusCards {
            objectName: "statusCards"
            anchors.top: topBar.bottom
            anchors.topMargin: 10
            width: parent.width
            layerProgress: home.layerProgress
            shownProgress: home.shownProgress
        }

        Column {
            id: bottomPanel
            anchors.bottom: parent.bottom
            width: parent.width

            PlainText {
                objectName: "refreshError"
                visible: AppStore.refreshError !== ""
                width: parent.width
                bottomPadding: 12
                text: AppStore.refreshError
                font.pixelSize: 12
                color: Theme.danger
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            // The deck, or in demo mode the demo panel, sitting on the bottom.
            Item {
                width: parent.width
                height: home.demoMode ? demoPanel.height : deck.height

                ControlDeck {
                    id: deck
                    objectName: "controlDeck"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    visible: home.demoShown < 1
                    enabled: !home.demoMode
                    opacity: 1 - home.demoShown
                    transform: Translate {
                        y: home.demoShown * (deck.height + controlLayer.anchors.bottomMargin)
                    }
                    layerProgress: home.layerProgress
                    shownProgress: home.shownProgress
                    isActive: home.isActive
                    acPanel: home.acPanel
                    onGo: target => home.go(target)
                    onOpenACPanel: homePosture.openACPanel()
                    onCloseACPanelIfOpen: homePosture.closeACPanel()
                }

                DemoPanel {
                    id: demoPanel
                    objectName: "demoPanel"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    demo: demoModel
                    visible: home.demoShown > 0
                    enabled: home.demoMode
                    opacity: home.demoShown
                    transform: Translate {
                        y: (1 - home.demoShown) * (demoPanel.height + controlLayer.anchors.bottomMargin)
                    }
                }
            }
        }
    }
}
