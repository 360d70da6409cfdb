import QtQuick
import QtQuick.Dialogs
import Tovren.Components
import Tovren.Core
import Tovren.Settings

// The app's background: the sixteen presets, then the custom colour. The swatch of the
// custom colour opens the colour dialog on the stored colour; only a colour the owner
// accepts is stored (and selects custom), so opening the sheet or the dialog writes
// nothing.
Column {
    id: sheet
    objectName: "backgroundSheet"

    property AppearanceSheets appearance

    spacing: 14

    SwatchGrid {
        objectName: "backgroundGrid"
        width: parent.width
        appearance: sheet.appearance
        kind: SheetKind.Background
        columns: 5
        columnSpacing: 8
        rowSpacing: 12
        diameter: 42
        selectedIndex: sheet.appearance ? sheet.appearance.backgroundSelection : -1
        onChosen: index => Settings.bgChoice = index
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.hairline
    }

    Row {
        width: parent.width
        spacing: 10

        PressableButton {
            objectName: "customColorButton"
            width: 38
            height: 38
            anchors.verticalCenter: parent.verticalCenter
            onClicked: {
                picker.active = false;
                picker.active = true;
                const dialog = picker.item as ColorDialog;
                dialog.selectedColor = sheet.appearance.customColorOf(Settings.bgCustomHex);
                dialog.open();
            }

            Rectangle {
                objectName: "customSwatch"
                width: 38
                height: 38
                radius: 19
                color: sheet.appearance.customColorOf(Settings.bgCustomHex)
                border.width: 1
                border.color: Theme.hairline
            }
        }

        Column {
            width: parent.width - 48
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Row {
                spacing: 6

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "自定义颜色"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                Icon {
                    objectName: "customCheck"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: sheet.appearance.backgroundIsCustom
                    name: "checkmark.circle.fill"
                    size: 12
                    color: Theme.success
                }
            }
            Text {
                width: parent.width
                text: "点左侧色盘任意取色，所选即所得；深色背景时文字自动切浅色"
                font.pixelSize: 11
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

    // Made anew at each opening: Qt's dialog keeps the colours of the page it was made
    // on, and the page may have changed colour since.
    Loader {
        id: picker
        active: false
        sourceComponent: ColorDialog {
            objectName: "customColorDialog"
            title: "自定义颜色"
        }
    }
    Connections {
        target: picker.item
        function onAccepted() {
            sheet.appearance.acceptCustomColor((picker.item as ColorDialog).selectedColor);
        }
    }
}
