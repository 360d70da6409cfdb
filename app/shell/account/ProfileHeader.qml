import QtQuick
import QtQuick.Layouts
import Tovren.Account
import Tovren.Components

// The head of the profile page: avatar, the driver's name over the car line, the
// check-in button, and under them the check-in summary when there is one.
Column {
    id: header

    property ProfilePage profile

    spacing: 8
    bottomPadding: 4

    RowLayout {
        width: header.width
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            radius: 26
            color: Qt.rgba(0, 0, 0, 0.07)

            Icon {
                anchors.centerIn: parent
                name: "person.fill"
                size: 21
                font.weight: Font.Light
                color: Theme.textTertiary
            }
        }

        Column {
            Layout.fillWidth: true
            spacing: 3

            PlainText {
                objectName: "driverNameTitle"
                width: parent.width
                text: header.profile.displayName
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
            }
            PlainText {
                objectName: "carLine"
                width: parent.width
                text: header.profile.carLine
                font.pixelSize: 12
                color: Theme.textSecondary
                elide: Text.ElideRight
            }
        }

        CheckinButton {
            objectName: "checkinButton"
            signedIn: header.profile.checkinSigned
            failed: header.profile.checkinFailed
            label: header.profile.checkinLabel
            symbol: header.profile.checkinSymbol
            fill: Theme.cardFill
            onClicked: header.profile.checkinTapped()
        }
    }

    PlainText {
        objectName: "checkinSummary"
        width: header.width
        visible: text.length > 0
        text: header.profile.checkinSummary
        font.pixelSize: 11
        color: header.profile.checkinSummaryIsFailure ? Theme.danger : Theme.textSecondary
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
    }
}
