import QtQuick
import QtQuick.Layouts
import Tovren.Account
import Tovren.Components

// What the update sheet says, filling the sheet from its top leading corner: the title,
// the release notes when there are any, then room, and at the sheet's foot "去更新" when
// the address may be opened and "暂不更新". Notes longer than the room give way.
Item {
    id: content

    property string notes
    property bool canOpen: false

    signal openTapped
    signal laterTapped

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 8
        anchors.bottomMargin: 18
        spacing: 16

        Text {
            objectName: "updateTitle"
            text: "发现新版本"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }

        LooseText {
            objectName: "updateNotes"
            // As high as the notes, and less where the room runs out.
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumHeight: implicitHeight
            visible: content.notes.length > 0
            text: content.notes
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.textPrimary
            opacity: 0.85
            elide: Text.ElideRight
            clip: true
        }

        // The room between, none when the notes fill it.
        Item {
            Layout.fillHeight: true
        }

        PressableButton {
            objectName: "updateOpen"
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            visible: content.canOpen
            onClicked: content.openTapped()

            Rectangle {
                width: parent.width
                height: 50
                radius: 15
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(37 / 255, 180 / 255, 101 / 255, 1) }
                    GradientStop { position: 1; color: Qt.rgba(29 / 255, 157 / 255, 87 / 255, 1) }
                }
                Text {
                    anchors.centerIn: parent
                    text: "去更新"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }

        PressableButton {
            objectName: "updateLater"
            Layout.fillWidth: true
            Layout.preferredHeight: later.implicitHeight + 16
            onClicked: content.laterTapped()

            Text {
                id: later
                width: parent.width
                height: implicitHeight + 16
                text: "暂不更新"
                font.pixelSize: 15
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
