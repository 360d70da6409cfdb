#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>

// The theme as QML sees it: the singleton `Theme` of the module Tovren.Components
// (`import Tovren.Components`), one instance per engine. It only forwards to theme.h
// and appearance.h; every value is read anew when asked for. backgroundChanged
// follows the background settings, so bindings re-evaluate.
class ThemeObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(bool isDarkBackground READ isDarkBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY backgroundChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY backgroundChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY backgroundChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY backgroundChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY backgroundChanged)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    // The green of links, standing out from the background as far as on the default ones.
    Q_PROPERTY(QColor link READ link NOTIFY backgroundChanged)
    // The opaque fill of cards and fields: sRGB (42, 42, 46) on a dark background,
    // (233, 233, 236) on a light one.
    Q_PROPERTY(QColor cardFill READ cardFill NOTIFY backgroundChanged)
    // The 1-point line of card, swatch and divider borders: white at opacity 0.14 on a dark
    // background, black at 0.12 on a light one.
    Q_PROPERTY(QColor hairline READ hairline NOTIFY backgroundChanged)
    // The widest the pages and sheets are laid out: a wider window shows them centred,
    // with the page colour beside them.
    Q_PROPERTY(double contentMaxWidth READ contentMaxWidth CONSTANT)

    // The cases of each choice in picker order; bgPresets as {value, title, color}.
    Q_PROPERTY(QVariantList bgPresets READ bgPresets CONSTANT)
    Q_PROPERTY(QStringList paintChoices READ paintChoices CONSTANT)
    Q_PROPERTY(QStringList interiorTints READ interiorTints CONSTANT)
    Q_PROPERTY(QStringList ambientColors READ ambientColors CONSTANT)
    Q_PROPERTY(QStringList rimColors READ rimColors CONSTANT)
    Q_PROPERTY(QStringList caliperColors READ caliperColors CONSTANT)

public:
    explicit ThemeObject(QObject* parent = nullptr);

    bool isDarkBackground() const;
    QColor backgroundColor() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textTertiary() const;
    QColor accent() const;
    QColor success() const;
    QColor danger() const;
    QColor link() const;
    QColor cardFill() const;
    QColor hairline() const;
    static double contentMaxWidth();

    QVariantList bgPresets() const;
    QStringList paintChoices() const;
    QStringList interiorTints() const;
    QStringList ambientColors() const;
    QStringList rimColors() const;
    QStringList caliperColors() const;

    Q_INVOKABLE QColor backgroundUIColor(const QString& choice, const QString& customHex) const;
    // A colour, or undefined for text that is not a colour.
    Q_INVOKABLE QVariant colorFromHex(const QString& text) const;
    Q_INVOKABLE QString hexString(const QColor& color) const;
    // The title of a background choice text; empty for a text naming no case.
    Q_INVOKABLE QString bgTitle(const QString& choice) const;
    // The light colour of an ambient choice text; undefined for "off" and unknown texts.
    Q_INVOKABLE QVariant ambientLightColor(const QString& choice) const;
    Q_INVOKABLE QString carDisplayName(const QString& customName, const QString& carName) const;
    // The font point size that draws text `pixels` tall on this screen. A Text's
    // pixelSize is whole: half sizes (14.5) are set as points.
    Q_INVOKABLE static double points(double pixels);
    // The width of the content in a window `windowWidth` wide: all of it up to
    // contentMaxWidth, never less than nothing.
    Q_INVOKABLE static double contentWidth(double windowWidth);

signals:
    void backgroundChanged();
};
