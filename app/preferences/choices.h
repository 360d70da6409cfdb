#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

// The owner's appearance choices. Each is stored in the settings as the text of its
// case name ("graphite"); the cases below are listed in the order the pickers show
// them.
namespace Choice {
Q_NAMESPACE

enum class BgChoice {
    white,
    silver,
    beige,
    sky,
    mist,
    sage,
    pink,
    apricot,
    sand,
    stone,
    graphite,
    navy,
    forest,
    wine,
    plum,
    espresso,
    custom
};
Q_ENUM_NS(BgChoice)
enum class PaintChoice { silver, pearlWhite, graphiteBlack, crystalGrey, emerald, agateRed };
Q_ENUM_NS(PaintChoice)
enum class InteriorTint { original, cream, wine, brown, obsidian };
Q_ENUM_NS(InteriorTint)
enum class AmbientColor { off, iceBlue, violet, red, orange, cyan, pink };
Q_ENUM_NS(AmbientColor)
enum class RimColor { silver, gunmetal, obsidian };
Q_ENUM_NS(RimColor)
enum class CaliperColor { original, red, yellow, blue };
Q_ENUM_NS(CaliperColor)

} // namespace Choice

using Choice::AmbientColor;
using Choice::BgChoice;
using Choice::CaliperColor;
using Choice::InteriorTint;
using Choice::PaintChoice;
using Choice::RimColor;

// The stored text of each case. The cases of an enum are numbered from 0 in the
// order of `names`.
template <typename E>
struct ChoiceTraits;

template <>
struct ChoiceTraits<BgChoice> {
    static constexpr std::array names{"white",  "silver",  "beige", "sky",      "mist",     "sage",
                                      "pink",   "apricot", "sand",  "stone",    "graphite", "navy",
                                      "forest", "wine",    "plum",  "espresso", "custom"};
};
template <>
struct ChoiceTraits<PaintChoice> {
    static constexpr std::array names{"silver", "pearlWhite", "graphiteBlack", "crystalGrey", "emerald", "agateRed"};
};
template <>
struct ChoiceTraits<InteriorTint> {
    static constexpr std::array names{"original", "cream", "wine", "brown", "obsidian"};
};
template <>
struct ChoiceTraits<AmbientColor> {
    static constexpr std::array names{"off", "iceBlue", "violet", "red", "orange", "cyan", "pink"};
};
template <>
struct ChoiceTraits<RimColor> {
    static constexpr std::array names{"silver", "gunmetal", "obsidian"};
};
template <>
struct ChoiceTraits<CaliperColor> {
    static constexpr std::array names{"original", "red", "yellow", "blue"};
};

template <typename E>
QList<E> allCases()
{
    QList<E> cases;
    for (std::size_t i = 0; i < ChoiceTraits<E>::names.size(); ++i)
        cases.append(static_cast<E>(i));
    return cases;
}

template <typename E>
QString rawValue(E choice)
{
    return QString::fromLatin1(ChoiceTraits<E>::names.at(static_cast<std::size_t>(choice)));
}

// The case whose stored text is exactly `text` (case-sensitive); nothing otherwise.
template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    for (std::size_t i = 0; i < ChoiceTraits<E>::names.size(); ++i)
        if (text == QLatin1String(ChoiceTraits<E>::names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}
