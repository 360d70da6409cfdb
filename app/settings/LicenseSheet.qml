import QtQuick
import Tovren.Components
import Tovren.Settings

// The credit of the model in use: the introduction, the work's title, author, source,
// licence and changes, as the cloud profile gives them.
Column {
    id: sheet

    property ModelSheets model

    spacing: 18

    PlainText {
        width: parent.width
        text: sheet.model.creditIntro
        visible: text.length > 0
        font.pixelSize: 12
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    Column {
        width: parent.width
        spacing: 6

        PlainText {
            width: parent.width
            text: sheet.model.creditTitle
            visible: text.length > 0
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            wrapMode: Text.Wrap
        }
        LicenseLine {
            model: sheet.model
            width: parent.width
            label: "作者"
            value: sheet.model.creditAuthor
        }
        LicenseLine {
            objectName: "sourceLink"
            width: parent.width
            label: "来源"
            value: sheet.model.creditSourceURL.length > 0 ? sheet.model.creditSourceText : ""
            address: sheet.model.creditSourceURL
        }
        LicenseLine {
            objectName: "licenseLink"
            width: parent.width
            label: "许可证"
            value: sheet.model.creditLicenseURL.length > 0 ? sheet.model.creditLicenseName : ""
            address: sheet.model.creditLicenseURL
        }
        LicenseLine {
            model: sheet.model
            width: parent.width
            label: "改动"
            value: sheet.model.creditChanges
        }
    }
}
