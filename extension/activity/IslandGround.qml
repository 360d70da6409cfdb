import QtQuick
import Tovren.Widgets.Activity

// The island's black shape with its content and its mint keyline.
Item {
    id: ground

    property real radius: Math.min(width, height) / 2
    property bool keyline: true
    // Over the content, or under it (content that reaches the edge then covers it).
    property bool keylineOver: true
    default property alias content: holder.data

    Rectangle {
        z: -2
        anchors.fill: parent
        radius: ground.radius
        color: "black"
        antialiasing: true
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    Rectangle {
        visible: ground.keyline
        z: ground.keylineOver ? 1 : -1
        anchors.fill: parent
        radius: ground.radius
        color: "transparent"
        border.color: ActivityLook.mint
        border.width: 1
        antialiasing: true
    }
}
