import QtQuick
import Tovren.Components
import Tovren.Settings

// The credit of the model in use: the introduction, the work's title, author, source,
// licence and changes, as the cloud profile gives them.
Column {
    id: sheet

    property SettingsPage page

    spacing: 18

    Text {
        width: parent.width
        text: sheet.page.creditIntro
        visible: text.length > 0
        font.pixelSize: 12
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    Column {
        width: parent.width
        spacing: 6

        Text {
            width: parent.width
            text: sheet.page.creditTitle
            visible: text.length > 0
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            wrapMode: Text.Wrap
        }
        LicenseLine {
            page: sheet.page
            width: parent.width
            label: "作者"
            value: sheet.page.creditAuthor
        }
        LicenseLine {
            objectName: "sourceLink"
            width: parent.width
            label: "来源"
            value: sheet.page.creditSourceURL.length > 0 ? sheet.page.creditSourceText : ""
            address: sheet.page.creditSourceURL
        }
        LicenseLine {
            objectName: "licenseLink"
            width: parent.width
            label: "许可证"
            value: sheet.page.creditLicenseURL.length > 0 ? sheet.page.creditLicenseName : ""
            address: sheet.page.creditLicenseURL
        }
        LicenseLine {
            page: sheet.page
            width: parent.width
            label: "改动"
            value: sheet.page.creditChanges
        }
    }
}
