import QtQuick

// The black that dims the page behind a sheet, dialog or card. It covers its parent's
// height and reaches sideways to the window's edges: the pages stand in a column down
// the middle of a wide window, and the page colour beside them dims with them.
Rectangle {
    anchors.horizontalCenter: parent.horizontalCenter
    width: Math.max(parent.width, Window.width)
    height: parent.height
    color: "black"
}
