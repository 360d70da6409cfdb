import QtQuick
import Tovren.Components
import Tovren.Pages

// The demo panel in the deck's place: the eight toggles of the 3D car in three rows,
// then "动态跟随" and "退出演示模式". While the car follows the status the eight are
// dimmed and take no taps.
Item {
    id: panel

    required property DemoMode demo

    implicitHeight: rows.implicitHeight + 32

    SoftShadow {
        anchors.fill: parent
        radius: 32
        blur: 16
        offset: Qt.point(0, 8)
    }

    CardSurface {
        anchors.fill: parent
        radius: 32
    }

    // Taps on the panel, dimmed tiles included, stay off the car.
    MouseArea {
        anchors.fill: parent
    }

    Column {
        id: rows
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Row {
            id: firstRow
            width: rows.width
            spacing: 10
            readonly property real third: (width - 20) / 3

            DemoToggle { demo: panel.demo; toggle: DemoMode.Windows; width: firstRow.third }
            DemoToggle { demo: panel.demo; toggle: DemoMode.Doors; width: firstRow.third }
            DemoToggle { demo: panel.demo; toggle: DemoMode.Mirrors; width: firstRow.third }
        }
        Row {
            width: rows.width
            spacing: 10

            DemoToggle { demo: panel.demo; toggle: DemoMode.Sunroof; width: firstRow.third }
            DemoToggle { demo: panel.demo; toggle: DemoMode.Trunk; width: firstRow.third }
            DemoToggle { demo: panel.demo; toggle: DemoMode.Lights; width: firstRow.third }
        }
        Row {
            width: rows.width
            spacing: 10

            DemoToggle { demo: panel.demo; toggle: DemoMode.Ambient; width: (rows.width - 10) / 2 }
            DemoToggle { demo: panel.demo; toggle: DemoMode.Hood; width: (rows.width - 10) / 2 }
        }
        Row {
            width: rows.width
            spacing: 10

            DemoTile {
                objectName: "demoFollowReal"
                width: (parent.width - 10) / 2
                title: "动态跟随"
                word: panel.demo.followReal ? "开" : "关"
                on: panel.demo.followReal
                onClicked: panel.demo.toggleFollowReal()
            }
            DemoTile {
                objectName: "demoExit"
                width: (parent.width - 10) / 2
                title: "退出演示模式"
                titleColor: Theme.textTertiary
                onClicked: panel.demo.exit()
            }
        }
    }
}
