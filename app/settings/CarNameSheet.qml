import QtQuick
import Tovren.Core
import Tovren.Settings

// The car name shown instead of the vehicle's own.
TextSettingSheet {
    property CredentialSheets credentials

    label: "显示车名"
    text: Settings.customCarName
    placeholder: credentials.carNamePlaceholder
    note: credentials.carNameNote
    onEdited: text => Settings.customCarName = text
}
