import QtQuick
import Tovren.Core
import Tovren.Scene3D
import Tovren.Settings

// The car pose's sheet: the widget picture's pose editor, reading the signed-in
// account's plate and the car's state from the store. Kept by the sheet host from one
// opening to the next: each time it shows, the editor starts from the stored pose and
// the last picture, and its preview's scene is built again only if the car it shows
// has changed. The preview is given back when the page goes (`pageShown`, bound by the
// host), and made again when the sheet shows next.
WidgetPoseEditor {
    id: sheet
    objectName: "carPoseSheet"

    property bool pageShown: true

    model: WidgetPoseModel {
        store: AppStore
        pageShown: sheet.pageShown
    }
}
