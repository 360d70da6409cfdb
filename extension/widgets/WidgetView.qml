import QtQuick
import Tovren.Widgets

// One widget in its family ("small", "medium" or "large"): the entry's layout on the
// white widget background, or the no-data view when the entry has no snapshot. A tap
// outside the buttons opens the status page, or the app in the medium family.
Rectangle {
    id: view

    property string family: "small"
    property WidgetEntry entry

    // Inside the widget's edge, as the system insets a widget's content.
    readonly property real margin: 14

    implicitWidth: family === "small" ? 170 : 364
    implicitHeight: family === "large" ? 382 : 170
    color: "white"
    radius: 20
    clip: true

    MouseArea {
        objectName: "widgetTap"
        anchors.fill: parent
        onClicked: view.entry?.open(view.family)
    }

    Loader {
        id: content

        // The layout file of the entry and family; loaded anew, with the entry, when it changes.
        readonly property string layout: !view.entry ? ""
                                       : !view.entry.hasData ? "NoDataLayout.qml"
                                       : view.family === "medium" ? "MediumLayout.qml"
                                       : view.family === "large" ? "LargeLayout.qml" : "SmallLayout.qml"

        property string loadedLayout
        property WidgetEntry loadedEntry

        function load() {
            if (layout === loadedLayout && view.entry === loadedEntry)
                return;
            loadedLayout = layout;
            loadedEntry = view.entry;
            if (layout === "")
                setSource("");
            else
                setSource(layout, { entry: view.entry });
        }

        objectName: "widgetContent"
        // Content taller than the space inside the margins spreads into them evenly.
        x: view.margin
        width: view.width - 2 * view.margin
        height: Math.max(view.height - 2 * view.margin, item ? (item as Item).implicitHeight : 0)
        anchors.verticalCenter: parent.verticalCenter

        onLayoutChanged: load()
        Component.onCompleted: load()
    }

    onEntryChanged: content.load()
}
