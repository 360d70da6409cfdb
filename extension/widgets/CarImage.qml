import QtQuick
import Tovren.Widgets

// The car: the stored picture, else the built-in one; fitted, at the left edge.
Item {
    id: picture

    property WidgetEntry entry

    CarPicture {
        objectName: "storedPicture"
        anchors.fill: parent
        visible: picture.entry ? picture.entry.hasCarImage : false
        entry: picture.entry
    }
    Image {
        objectName: "heroCar"
        anchors.fill: parent
        visible: picture.entry ? !picture.entry.hasCarImage : true
        source: "images/HeroCar.png"
        sourceSize.height: 2 * Math.max(1, Math.ceil(height))
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        asynchronous: false
    }
}
