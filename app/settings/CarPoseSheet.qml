import QtQuick
import Tovren.Core
import Tovren.Scene3D
import Tovren.Settings

// The car pose's sheet: the widget picture's pose editor, reading the signed-in
// account's plate and the car's state from the store. Made each time the sheet opens,
// so that it starts from the stored pose and the last picture.
WidgetPoseEditor {
    objectName: "carPoseSheet"

    model: WidgetPoseModel {
        store: AppStore
    }
}
