import QtQuick

// The soft shadow of a rounded card, laid under it: it fills the card's own rectangle
// (anchors.fill) and spreads around it by `blur` points, moved by `offset`.
Item {
    id: shadow

    property real radius: 0
    property real blur: 16
    property point offset: Qt.point(0, 0)
    property color color: Qt.rgba(0, 0, 0, 0.16)
    // Leaves the card's own rectangle clear: the shadow of a translucent card does not
    // darken the card.
    property bool hollow: false

    readonly property real margin: blur * 2 + Math.max(Math.abs(offset.x), Math.abs(offset.y))

    ShaderEffect {
        x: -shadow.margin
        y: -shadow.margin
        width: shadow.width + shadow.margin * 2
        height: shadow.height + shadow.margin * 2

        property color color: shadow.color
        property size size: Qt.size(width, height)
        property size box: Qt.size(shadow.width, shadow.height)
        property point offset: shadow.offset
        property real radius: shadow.radius
        property real blur: shadow.blur / 2
        property real hollow: shadow.hollow ? 1 : 0
        fragmentShader: "qrc:/qt/qml/Tovren/Components/shaders/shadow.frag.qsb"
    }
}
