import QtQuick

// A text that is never read as markup: what the cloud, a web service, a file or the
// owner wrote shows exactly as written, and no address in it is ever fetched. The
// pages draw their texts with it rather than with Text, whose default guesses.
Text {
    textFormat: Text.PlainText
}
