import QtQuick

// What a sub-page lays over the whole window: its sheets and dialogs, whose dimming then
// covers the page's header with the page, as the settings sheets' does, and takes the
// taps there. It stands over the window's content while the page shows, and goes with
// the page.
Item {
    // The page that opens what it holds.
    required property Item page

    parent: page.Window.contentItem
    anchors.fill: parent
    z: 10
    visible: page.visible
}
