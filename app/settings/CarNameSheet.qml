import QtQuick
import Tovren.Core
import Tovren.Settings

// The car name shown instead of the vehicle's own.
TextSettingSheet {
    property SettingsPage page

    label: "显示车名"
    text: Settings.customCarName
    placeholder: page.carNamePlaceholder
    note: page.carNameNote
    onEdited: text => Settings.customCarName = text
}
