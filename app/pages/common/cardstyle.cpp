/*
 * Supplies the colours of the card surface, chosen afresh from the theme on each read. The static
 * overloads take the darkness as an argument, while the property getters ask Theme and pass the
 * answer to them.
 */
#include "pages/common/cardstyle.h"

#include "appearance/theme.h"

#include "defaults/defaults.h"

CardStyle::CardStyle(QObject* parent) : QObject(parent)
{
    // Defaults reports every changed key here; only background keys are passed on, so other
    // settings do not make bindings read the colours again.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (Theme::isBackgroundKey(key))
            emit changed();
    });
}

QColor CardStyle::fill(bool darkBackground)
{
    return darkBackground ? QColor(42, 42, 46) : QColor(233, 233, 236);
}

QColor CardStyle::border(bool darkBackground)
{
    return darkBackground ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.12f);
}

QColor CardStyle::fill() const
{
    return fill(Theme::isDarkBackground());
}

QColor CardStyle::border() const
{
    return border(Theme::isDarkBackground());
}
