import QtQuick

// One cell of a picker's grid: the swatch of one case, centred.
Item {
    id: slot

    required property var modelData
    property real diameter: 36
    property int selectedIndex: -1

    signal chosen(int index)

    height: swatch.implicitHeight

    SwatchCell {
        id: swatch
        objectName: "swatch-" + slot.modelData.title
        anchors.horizontalCenter: parent.horizontalCenter
        swatch: slot.modelData.color
        title: slot.modelData.title
        darkCheck: slot.modelData.darkCheck
        diameter: slot.diameter
        selected: slot.modelData.index === slot.selectedIndex
        onClicked: slot.chosen(slot.modelData.index)
    }
}
