import QtQuick
import Tovren.Components
import Tovren.Settings

// The one sheet of the settings page: the open kind's title bar and content over the
// app background, at the medium or large height. It lies over the whole window. It is
// open while the shell's navigator holds the page's entry for a sheet; "完成", a drag
// down, a tap outside, Escape, Alt+Left and the edge swipe close that entry. Closing
// saves nothing, as every sheet stores what the owner changes at once. Each content
// binds to its family of the page's sheets, never to the page.
BottomSheet {
    id: host

    property SettingsPage page
    // The kind on show; it stays while the sheet slides away.
    property int shownKind: -1

    anchors.fill: parent
    z: 10
    open: page.activeSheet >= 0
    detented: true
    title: page ? page.sheetTitle(shownKind) : ""
    panelColor: Theme.backgroundColor
    onDismissed: page.activeSheet = -1

    // The contents kept from one opening to the next (kind → item), made at the first.
    property var keptContents: ({})

    Connections {
        target: host.page
        function onActiveSheetChanged() {
            if (host.page.activeSheet < 0)
                return;
            // A sheet's content is made afresh each time it opens, but for those that
            // are kept.
            if (host.page.activeSheet === host.shownKind)
                host.load(host.shownKind);
            else
                host.shownKind = host.page.activeSheet;
        }
    }

    Flickable {
        id: scroll
        objectName: "sheetScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        // The content on show: the fresh one's loader, or one kept.
        Item {
            id: content
            objectName: "sheetContent"
            x: 24
            width: scroll.width - 48
            height: fresh.item ? fresh.height : host.keptShown ? host.keptShown.height : 0

            Loader {
                id: fresh
                width: parent.width
            }
        }
    }

    // The kept content on show, if any.
    property Item keptShown: null

    ScrollIndicator {
        flickable: scroll
    }

    // The content of a kind, a file of this module.
    function contentFor(kind: int): string {
        switch (kind) {
        case SheetKind.ModelScale:
            return "ModelScaleSheet.qml";
        case SheetKind.Paint:
            return "PaintSheet.qml";
        case SheetKind.Interior:
            return "InteriorSheet.qml";
        case SheetKind.Ambient:
            return "AmbientSheet.qml";
        case SheetKind.Rim:
            return "RimSheet.qml";
        case SheetKind.Plate:
            return "PlateSheet.qml";
        case SheetKind.Pin:
            return "PinSheetContent.qml";
        case SheetKind.Background:
            return "BackgroundSheet.qml";
        case SheetKind.Amap:
            return "AmapSheet.qml";
        case SheetKind.Notify:
            return "NotifySheet.qml";
        case SheetKind.CarName:
            return "CarNameSheet.qml";
        case SheetKind.Shortcuts:
            return "ShortcutsSheet.qml";
        case SheetKind.WidgetButtons:
            return "WidgetButtonsSheet.qml";
        case SheetKind.WidgetData:
            return "WidgetDataSheet.qml";
        case SheetKind.CarPose:
            return "CarPoseSheet.qml";
        case SheetKind.ModelCache:
            return "ModelCacheSheet.qml";
        case SheetKind.License:
            return "LicenseSheet.qml";
        default:
            return "";
        }
    }

    // What the content of a kind binds to: its family of the page's sheets.
    function familyOf(kind: int): var {
        switch (kind) {
        case SheetKind.Paint:
        case SheetKind.Interior:
        case SheetKind.Ambient:
        case SheetKind.Rim:
        case SheetKind.Background:
            return { appearance: host.page.appearance };
        case SheetKind.Plate:
        case SheetKind.CarName:
        case SheetKind.Amap:
        case SheetKind.Pin:
            return { credentials: host.page.credentials };
        case SheetKind.ModelScale:
        case SheetKind.ModelCache:
            return { model: host.page.model };
        case SheetKind.WidgetButtons:
        case SheetKind.WidgetData:
            return { widgetLists: host.page.widgetLists };
        case SheetKind.Notify:
            return { notifications: host.page.notifications };
        default:
            return {};
        }
    }

    // The kinds whose content shows the stored values alone, all bound, and holds nothing
    // of an opening (no field, no reading made as it opens): one content each serves every
    // opening, so that opening them makes and frees nothing. The car pose's editor reads
    // the stored pose and picture again each time it comes on screen, and keeps its
    // preview's scene while the car looks the same and the page shows.
    function keeps(kind: int): bool {
        switch (kind) {
        case SheetKind.CarPose:
        case SheetKind.Paint:
        case SheetKind.Interior:
        case SheetKind.Ambient:
        case SheetKind.Rim:
        case SheetKind.Background:
        case SheetKind.Shortcuts:
        case SheetKind.WidgetButtons:
        case SheetKind.WidgetData:
        case SheetKind.License:
            return true;
        default:
            return false;
        }
    }

    function load(kind: int) {
        const file = contentFor(kind);
        fresh.source = "";
        if (keptShown) {
            keptShown.visible = false;
            keptShown.parent = null;
            keptShown = null;
        }
        if (file.length === 0)
            return;
        if (!keeps(kind)) {
            fresh.setSource(file, familyOf(kind));
            return;
        }
        let kept = keptContents[kind] as Item;
        if (!kept) {
            const made = Qt.createComponent(file).createObject(host, familyOf(kind));
            kept = made as Item;
            kept.width = Qt.binding(() => content.width);
            // The car pose's preview goes with the page.
            if (kind === SheetKind.CarPose)
                (kept as CarPoseSheet).pageShown = Qt.binding(() => host.page.shown);
            keptContents[kind] = kept;
        }
        kept.parent = content;
        kept.visible = true;
        keptShown = kept;
    }

    onShownKindChanged: load(shownKind)
}
