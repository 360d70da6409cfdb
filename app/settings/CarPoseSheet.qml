import QtQuick
import Tovren.Core
import Tovren.Scene3D
import Tovren.Settings

// The car pose's sheet: the widget picture's pose editor, reading the signed-in
// account's plate and the car's state from the store. Kept by the sheet host from one
// opening to the next: each time it shows, the editor starts from the stored pose and
// the last picture, and its preview's scene is built again only if the car it shows
// has changed.
WidgetPoseEditor {
    objectName: "carPoseSheet"

    model: WidgetPoseModel {
        store: AppStore
    }
}
