import QtQuick
import Tovren.Components
import Tovren.Pages

// "今日油价": the province button, then the four prices with their date line, or while
// there are none the loading or failure text.
Column {
    id: card

    required property FuelPriceCard fuel

    signal pickProvince

    spacing: 10
    bottomPadding: 16

    Item {
        width: card.width
        height: Math.max(title.implicitHeight, provinceButton.height)

        SectionCaption {
            id: title
            text: "今日油价"
        }
        MouseArea {
            id: provinceButton
            objectName: "provinceButton"
            anchors.right: parent.right
            anchors.baseline: title.baseline
            baselineOffset: provinceName.baselineOffset
            width: provinceRow.implicitWidth
            height: provinceRow.implicitHeight
            onClicked: card.pickProvince()

            Row {
                id: provinceRow
                spacing: 3
                opacity: provinceButton.pressed ? 0.5 : 1

                PlainText {
                    id: provinceName
                    objectName: "provinceName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.fuel.province
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.textTertiary
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.up.chevron.down"
                    size: 9
                    color: Theme.textSecondary
                }
            }
        }
    }

    Row {
        objectName: "priceCells"
        visible: card.fuel.hasData
        width: card.width
        spacing: 8

        Repeater {
            model: card.fuel.prices
            PriceCell {
                required property var modelData
                required property int index
                objectName: "priceCell" + index
                width: (parent.width - 3 * 8) / 4
                label: modelData.label
                price: modelData.price
            }
        }
    }
    PlainText {
        objectName: "fuelDateLine"
        visible: card.fuel.hasData
        width: card.width
        text: card.fuel.dateLine
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: Theme.textSecondary
    }
    PlainText {
        objectName: "fuelEmptyText"
        visible: !card.fuel.hasData
        width: card.width
        topPadding: 6
        bottomPadding: 6
        text: card.fuel.emptyText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.textSecondary
    }
}
