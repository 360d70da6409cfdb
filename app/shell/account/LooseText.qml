import QtQuick

// Running text with `lineGap` points between its lines.
Text {
    id: text

    textFormat: Text.PlainText

    property real lineGap: 4

    lineHeightMode: Text.FixedHeight
    lineHeight: Math.ceil(metrics.lineSpacing + lineGap)
    wrapMode: Text.Wrap

    FontMetrics {
        id: metrics
        font: text.font
    }
}
