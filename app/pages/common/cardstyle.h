#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

// The card surface of the vehicle pages (singleton `CardStyle`): an opaque fill,
// sRGB (42, 42, 46) on a dark background and (233, 233, 236) on a light one, and a
// 1-point inner border, white at opacity 0.14 on dark and black at 0.12 on light,
// which dividers share. Follows the background setting.
class CardStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)

public:
    explicit CardStyle(QObject* parent = nullptr);

    static QColor fill(bool darkBackground);
    static QColor border(bool darkBackground);
    QColor fill() const;
    QColor border() const;

signals:
    void changed();
};
