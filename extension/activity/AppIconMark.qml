import QtQuick

// The app's mark, scaled to fill its square and clipped to a rounded rectangle.
Item {
    id: mark

    property real radius: 12

    Image {
        id: image
        anchors.fill: parent
        visible: false
        source: "images/AppIconMark.svg"
        sourceSize.width: Math.ceil(mark.width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(mark.height * Screen.devicePixelRatio)
        fillMode: Image.PreserveAspectCrop
        smooth: true
    }

    ShaderEffect {
        anchors.fill: parent

        property Image source: image
        property size size: Qt.size(width, height)
        property real radius: mark.radius
        fragmentShader: "qrc:/qt/qml/Tovren/Widgets/Activity/shaders/roundedclip.frag.qsb"
    }
}
