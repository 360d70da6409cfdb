import QtQuick

// The app's mark, scaled to fill its square and clipped to a rounded rectangle.
Canvas {
    id: mark

    property real radius: 12
    readonly property url source: Qt.resolvedUrl("images/AppIconMark.svg")

    Component.onCompleted: loadImage(source)
    onImageLoaded: requestPaint()
    onRadiusChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        if (!isImageLoaded(source))
            return;
        ctx.beginPath();
        ctx.roundedRect(0, 0, width, height, radius, radius);
        ctx.clip();
        ctx.drawImage(source, 0, 0, width, height);
    }
}
