import QtQuick
import Tovren.Components
import Tovren.Core

// The credit of the model in use: the introduction, the work's title, author, source,
// licence and changes, as the cloud profile gives them.
Column {
    spacing: 18

    PlainText {
        width: parent.width
        text: ModelCredit.intro
        visible: text.length > 0
        font.pixelSize: 12
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    Column {
        width: parent.width
        spacing: 6

        PlainText {
            objectName: "creditTitle"
            width: parent.width
            text: ModelCredit.title
            visible: text.length > 0
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            wrapMode: Text.Wrap
        }
        LicenseLine {
            objectName: "authorLine"
            width: parent.width
            label: "作者"
            value: ModelCredit.author
        }
        LicenseLine {
            objectName: "sourceLink"
            width: parent.width
            label: "来源"
            value: ModelCredit.sourceText
            address: ModelCredit.sourceURL
        }
        LicenseLine {
            objectName: "licenseLink"
            width: parent.width
            label: "许可证"
            value: ModelCredit.licenseName
            address: ModelCredit.licenseURL
        }
        LicenseLine {
            width: parent.width
            label: "改动"
            value: ModelCredit.changes
        }
    }
}
