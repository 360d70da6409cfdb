import QtQuick
import Tovren.Pages

// The upper part of the A/C page. With the car model ready the cabin scene stands
// here, given the background, the paint, the appearance and `airflowOn`, once it
// exists; until then, and in every other state of the model, the model's state shows.
Item {
    id: slot

    property ACPageModel page
    // For the cabin scene: the A/C is on.
    property bool airflowOn: page ? page.airflowOn : false

    ModelStateView {
        objectName: "modelState"
        anchors.centerIn: parent
        width: parent.width
        page: slot.page
    }
}
