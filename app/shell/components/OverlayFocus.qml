import QtQuick

// The keyboard focus of an overlay (a sheet, a dialog, a card): while the overlay is
// open it holds the focus, so that its keys (Escape to dismiss it) reach it; when it
// closes, the focus goes back to the item that had it before, or else to the scope
// around the overlay. Lay it inside the overlay, a FocusScope with key handlers of
// its own.
Item {
    id: keeper

    property FocusScope overlay
    property bool open: false
    property Item previous: null

    onOpenChanged: {
        if (!overlay)
            return;
        if (open) {
            // Focus already inside (a field that took it first) is the overlay's own.
            if (!overlay.activeFocus)
                previous = keeper.Window.activeFocusItem;
            overlay.forceActiveFocus();
        } else if (overlay.activeFocus) {
            // Out of the overlay first: a scope given the focus again passes it on to
            // the child that had it last.
            overlay.focus = false;
            if (previous && previous.visible)
                previous.forceActiveFocus();
            previous = null;
        }
    }
}
