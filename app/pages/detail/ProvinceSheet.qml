import QtQuick
import Tovren.Components
import Tovren.Pages

// "选择省份": the provinces in a list, the chosen one checked, at the medium or the
// large height; a row stores its province and closes the sheet, "取消" only closes it.
// Every way of closing it is a dismissal.
BottomSheet {
    id: sheet

    required property FuelPriceCard fuel

    detented: true

    Item {
        anchors.fill: parent

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            text: "选择省份"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        MouseArea {
            objectName: "provinceCancel"
            x: 12
            y: 2
            width: cancelText.implicitWidth + 16
            height: 34
            onClicked: sheet.dismissed()

            Text {
                id: cancelText
                anchors.centerIn: parent
                text: "取消"
                font.pixelSize: 16
                color: Theme.accent
                opacity: parent.pressed ? 0.5 : 1
            }
        }

        Flickable {
            id: list
            objectName: "provinceList"
            anchors.fill: parent
            anchors.topMargin: 44
            contentWidth: width
            contentHeight: column.height
            clip: true

            Column {
                id: column
                width: list.width

                Repeater {
                    model: sheet.fuel.provinces
                    delegate: ProvinceRow {}
                    onItemAdded: (index, item) => {
                        const row = item as ProvinceRow;
                        const name = sheet.fuel.provinces[index];
                        row.objectName = "province-" + name;
                        row.name = name;
                        row.width = Qt.binding(() => column.width);
                        row.checked = Qt.binding(() => sheet.fuel.province === name);
                        row.clicked.connect(() => {
                            sheet.fuel.choose(name);
                            sheet.dismissed();
                        });
                    }
                }
            }
        }
    }
}
