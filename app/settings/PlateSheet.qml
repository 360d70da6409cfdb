import QtQuick
import Tovren.Core
import Tovren.Settings

// The plate shown on the model and the widget's car picture.
TextSettingSheet {
    property CredentialSheets credentials

    label: "模型车牌"
    text: Settings.plateNumber
    placeholder: credentials.platePlaceholder
    note: "显示在首页模型与小组件车图的牌照上；留空 = 用账号车牌"
    onEdited: text => Settings.plateNumber = text
}
