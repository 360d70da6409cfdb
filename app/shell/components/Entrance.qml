import QtQuick

// Fades its content in and lifts it 10 points into place when it first appears, after
// index × 0.035 s (ease-out 0.32 s), once per lifetime.
Item {
    id: entrance

    property int index: 0
    property bool shown: false
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: 0
        transform: Translate { id: lift; y: 10 }
    }

    SequentialAnimation {
        id: appear
        PauseAnimation { duration: entrance.index * 35 }
        ParallelAnimation {
            NumberAnimation { target: holder; property: "opacity"; from: 0; to: 1; duration: 320; easing.type: Easing.OutQuad }
            NumberAnimation { target: lift; property: "y"; from: 10; to: 0; duration: 320; easing.type: Easing.OutQuad }
        }
        PropertyAction { target: entrance; property: "shown"; value: true }
    }

    Component.onCompleted: appear.start()
}
