import QtQuick
import QtQuick.Layouts
import Tovren.Account
import Tovren.Components

// "驾驶员" and the field that edits the driver's name; every edit is stored at once.
RowLayout {
    id: row

    property ProfilePage profile

    spacing: 16

    Text {
        Layout.topMargin: 13
        Layout.bottomMargin: 13
        text: "驾驶员"
        font.pixelSize: 15
        color: Theme.textPrimary
    }

    InputField {
        objectName: "driverNameField"
        Layout.fillWidth: true
        Layout.maximumWidth: 170
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        topPadding: 0
        bottomPadding: 0
        text: row.profile.driverName
        onTextEdited: row.profile.driverName = text
        placeholderText: "主人"
        placeholderTextColor: Theme.textTertiary
        horizontalAlignment: TextInput.AlignRight
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        font.pixelSize: 15
        font.weight: Font.Medium
        color: Theme.textTertiary
    }
}
