import QtQuick
import Tovren.Components
import Tovren.Settings

// The one sheet of the settings page: the open kind's title bar and content over the
// app background, at the medium or large height. It lies over the whole window. "完成",
// a drag down, a tap outside or Escape close it; closing saves nothing, as every sheet
// stores what the owner changes at once.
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

    Connections {
        target: host.page
        function onActiveSheetChanged() {
            if (host.page.activeSheet < 0)
                return;
            // A sheet's content is made afresh each time it opens.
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

        Loader {
            id: content
            objectName: "sheetContent"
            x: 24
            width: scroll.width - 48
        }
    }

    ScrollIndicator {
        flickable: scroll
    }

    // The content of a kind, a file of this module, given the page.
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

    function load(kind: int) {
        const file = contentFor(kind);
        content.source = "";
        if (file.length > 0)
            content.setSource(file, { page: host.page });
    }

    onShownKindChanged: load(shownKind)
}
