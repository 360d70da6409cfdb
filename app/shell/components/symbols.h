#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The symbols the pages name, drawn from the Material Design icon font: one table from
// a symbol name to its glyph. QML draws them with `Icon` (singleton `Symbols`).
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // How much larger a glyph is drawn than the symbol size asked for: the font's
    // glyphs sit inside a margin that the symbols the pages were drawn with do not have.
    Q_PROPERTY(double glyphScale READ glyphScale CONSTANT)

public:
    // The family of the icon font.
    static QString fontFamily();
    static double glyphScale() { return 1.4; }
    // The glyph of a symbol name; empty for a name the table does not know.
    Q_INVOKABLE static QString glyph(const QString& name);
    // Whether the table knows the name.
    Q_INVOKABLE static bool knows(const QString& name);
};
