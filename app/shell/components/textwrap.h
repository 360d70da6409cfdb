#pragma once

#include <QFont>
#include <QObject>
#include <QQmlEngine>
#include <QString>

// Where a centred paragraph of a few lines breaks (singleton `TextWrap`). A text set
// wrapping in its whole width leaves a word or two alone on the last line; given the
// width this answers, the same lines come out about even, broken after a space or a
// punctuation mark where one lies near enough.
class TextWrap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The width to give a text item that wraps `text` in `font` (anywhere, as Text.Wrap
    // does) within at most `maxWidth`: the text's own width when it fits on one line;
    // otherwise the narrowest width that keeps the line count it has at `maxWidth`,
    // widened where a little more lets every line end at a space or punctuation mark.
    Q_INVOKABLE static qreal balancedWidth(const QString& text, const QFont& font, qreal maxWidth);

    // The lines of `text` wrapped in `width`, as a text item of that width shows them.
    static QStringList lines(const QString& text, const QFont& font, qreal width);
};
