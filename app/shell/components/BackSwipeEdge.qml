import QtQuick

// The strip along the left edge where the shell's back swipe starts, laid over a page's
// scroll view: the view binds `interactive: !edge.touched`, so that a touch there does
// not scroll and the view does not take a swipe with a little slant from the shell.
Item {
    readonly property bool touched: touch.active

    width: 28
    height: parent ? parent.height : 0

    PointHandler {
        id: touch
    }
}
