import QtQuick
import Tovren.Components
import Tovren.Settings

// The model's display size: the readout and a slider from 85% to 125% in steps of 5%.
Column {
    id: sheet

    property ModelSheets model

    spacing: 6

    Item {
        width: parent.width
        height: readout.implicitHeight

        PlainText {
            text: "显示大小"
            font.pixelSize: 15
            color: Theme.textPrimary
        }
        PlainText {
            id: readout
            objectName: "scaleReadout"
            anchors.right: parent.right
            text: sheet.model.scaleText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }
    ScaleSlider {
        objectName: "scaleSlider"
        width: parent.width
        model: sheet.model
        value: Settings.modelScale
        onMoved: value => Settings.modelScale = value
    }
    PlainText {
        width: parent.width
        text: "首页 3D 模型的显示大小，125% 为默认"
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}
