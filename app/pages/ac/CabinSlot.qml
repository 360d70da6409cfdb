import QtQuick
import Tovren.Components
import Tovren.Pages
import Tovren.Scene3D

// The upper part of the A/C page. With the car model ready the cabin scene stands
// here, given the background and `airflowOn` (the paint and appearance it takes
// when it is made); in every other state of the model, the model's state shows.
Item {
    id: slot

    property ACPageModel page
    // For the cabin scene: the A/C is on.
    property bool airflowOn: page ? page.airflowOn : false
    readonly property bool ready: slot.page !== null && slot.page.modelState === ModelStore.Ready

    Loader {
        id: cabin
        objectName: "cabin"
        anchors.fill: parent
        active: slot.ready
        sourceComponent: InteriorSceneView {}
    }

    Binding {
        target: cabin.item
        property: "bg"
        value: Theme.backgroundColor
        when: cabin.item !== null
    }

    Binding {
        target: cabin.item
        property: "airflowOn"
        value: slot.airflowOn
        when: cabin.item !== null
    }

    Loader {
        id: modelState
        anchors.centerIn: parent
        width: parent.width
        active: !slot.ready
        sourceComponent: ModelStateView {
            objectName: "modelState"
        }
    }

    Binding {
        target: modelState.item
        property: "page"
        value: slot.page
        when: modelState.item !== null
    }
}
