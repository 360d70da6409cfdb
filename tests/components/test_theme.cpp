/*
 * Pins the background palette, the rule that sorts pages into dark and light, the hex texts of
 * colours, the car name to show, and the link and hairline colours that follow from the page.
 * Plain functions are fed straight from data rows; tests that depend on the stored background
 * write bgChoice and bgCustomHex through storedsettings and then read Theme or ThemeObject, which
 * both answer from those settings. initTestCase has to point Defaults at a temporary directory
 * first, and init empties the settings before each row so that no row sees another's values. The
 * last test reads the same values through the QML singleton and checks that its bindings follow a
 * change.
 */
#include "appearance/appearance.h"
#include "appearance/theme.h"
#include "shell/components/themeobject.h"

#include "cloudcore/constants.h"
#include "cloudsim/simfixture.h"
#include "defaults/defaults.h"
#include "support/storedsettings.h"

#include <QCoreApplication>
#include <QHash>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A statically linked QML plugin is registered only if something refers to it; without this line
// the import of Tovren.Components in qmlSingleton would find no types in a static build.
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)

namespace {

// Writes a missing colour as "none", so that a plain text column can hold both a colour and a
// rejection.
QString hexOf(const std::optional<RgbColor>& color)
{
    return color ? hexString(*color) : QStringLiteral("none");
}

// Keeps the order of allCases, so comparing the result with a list pins the order of the cases as
// well as their spelling.
template <typename E>
QStringList rawValuesOf()
{
    QStringList values;
    for (E choice : allCases<E>())
        values << rawValue(choice);
    return values;
}

// Every case reads back from its own text and from no other spelling of it.
template <typename E>
void checkRoundTrip()
{
    for (E choice : allCases<E>()) {
        const QString raw = rawValue(choice);
        // The expected side is spelled out as an optional because QCOMPARE wants both sides to be
        // of one type.
        QCOMPARE(fromRawValue<E>(raw), std::optional<E>(choice));
        // This works as a different spelling only while each raw value has a lower-case letter; a
        // case named "8" would equal its own upper-case form and fail here.
        QCOMPARE(fromRawValue<E>(raw.toUpper()), std::nullopt);
        QCOMPARE(fromRawValue<E>(raw + u' '), std::nullopt);
    }
    QCOMPARE(fromRawValue<E>(QString()), std::nullopt);
}

// A status source as the store's conditionValue: "-" for a missing field.

} // namespace

// Qt Test pairs a slot with the slot of the same name plus "_data" and runs it once for each row.
// A new test needs both names to match, or its QFETCH finds no columns.
class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void choiceRawValues();
    void backgroundTable_data();
    void backgroundTable();
    void ambientColors();
    void backgroundChoiceText_data();
    void backgroundChoiceText();
    void darkRuleFromSettings_data();
    void darkRuleFromSettings();
    void hexParse_data();
    void hexParse();
    void hexFormat_data();
    void hexFormat();
    void carDisplayName_data();
    void carDisplayName();
    void linkColor_data();
    void linkColor();
    void hairline_data();
    void hairline();
    void qmlSingleton();

private:
    // Made once in initTestCase and kept until the test object goes; the test functions do not use
    // it directly.
    std::unique_ptr<SimFixture> m_fixture;
    // Removes the directory and what was written into it when the test object is destroyed, so it
    // has to live as long as settings are being stored.
    QTemporaryDir m_root;
};

// Runs once, before the first test function; if the directory could not be made, the QVERIFY fails
// and Qt Test runs none of the test functions.
void ThemeTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    QVERIFY(m_root.isValid());
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
}

// Runs before each data row, not just once for each function. The row "nothing stored" and the
// first half of qmlSingleton rely on it, since the rows before them leave a custom background
// behind.
void ThemeTest::init()
{
    storedsettings::clear();
}

// The raw values are also what gets stored: bgChoice holds such a text. A renamed background case
// would turn a stored choice into an unknown one, which backgroundChoiceText shows falling back to
// #35353A.
void ThemeTest::choiceRawValues()
{
    QCOMPARE(rawValuesOf<BgChoice>(),
             QStringList({"white", "silver", "beige", "sky", "mist", "sage", "pink", "apricot", "sand", "stone",
                          "graphite", "navy", "forest", "wine", "plum", "espresso", "custom"}));
    QCOMPARE(rawValuesOf<PaintChoice>(),
             QStringList({"silver", "pearlWhite", "graphiteBlack", "crystalGrey", "emerald", "agateRed"}));
    QCOMPARE(rawValuesOf<InteriorTint>(), QStringList({"original", "cream", "wine", "brown", "obsidian"}));
    QCOMPARE(rawValuesOf<AmbientColor>(), QStringList({"off", "iceBlue", "violet", "red", "orange", "cyan", "pink"}));
    QCOMPARE(rawValuesOf<RimColor>(), QStringList({"silver", "gunmetal", "obsidian"}));
    QCOMPARE(rawValuesOf<CaliperColor>(), QStringList({"original", "red", "yellow", "blue"}));

    // A failed comparison returns from checkRoundTrip alone, so the calls after it still run and
    // report their own failures.
    checkRoundTrip<BgChoice>();
    checkRoundTrip<PaintChoice>();
    checkRoundTrip<InteriorTint>();
    checkRoundTrip<AmbientColor>();
    checkRoundTrip<RimColor>();
    checkRoundTrip<CaliperColor>();
}

void ThemeTest::backgroundTable_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("dark");
    // The raw text is also the tag of its row, from which backgroundTable gets the choice back; it
    // must therefore be the exact raw value of a case.
    const struct {
        const char* raw;
        const char16_t* title;
        const char* color;
        bool dark;
    } rows[] = {
        {"white", u"纯白", "#FFFFFF", false},    {"silver", u"银灰", "#DCDCE0", false},
        {"beige", u"米白", "#F5F0E5", false},    {"sky", u"晴空", "#DDEBF7", false},
        {"mist", u"雾蓝", "#8FAEC9", false},     {"sage", u"青瓷", "#8FAE94", false},
        {"pink", u"樱粉", "#F6C9D8", false},     {"apricot", u"杏色", "#EFC493", false},
        {"sand", u"沙色", "#C2A878", false},     {"stone", u"岩灰", "#767680", false},
        {"graphite", u"石墨", "#35353A", true},  {"navy", u"藏青", "#20354F", true},
        {"forest", u"墨绿", "#274435", true},    {"wine", u"酒红", "#5E2432", true},
        {"plum", u"深紫", "#46335C", true},      {"espresso", u"咖啡", "#4A382A", true},
        {"custom", u"自定义", "#8FB8DD", false},
    };
    for (const auto& row : rows)
        QTest::newRow(row.raw) << QString::fromUtf16(row.title) << QString::fromLatin1(row.color) << row.dark;
}

void ThemeTest::backgroundTable()
{
    QFETCH(QString, title);
    QFETCH(QString, color);
    QFETCH(bool, dark);
    const QString raw = QString::fromLatin1(QTest::currentDataTag());
    // value() throws when the tag is no case, so a misspelt row cannot pass unnoticed.
    const BgChoice choice = fromRawValue<BgChoice>(raw).value();

    // The local variable title hides the function of that name, hence the leading colons.
    QCOMPARE(::title(choice), title);
    // The second argument is the custom colour. It matters for the "custom" row alone; the presets
    // have to give their own colour in spite of it.
    QCOMPARE(hexString(Theme::backgroundUIColor(raw, QStringLiteral("#8FB8DD"))), color);
    QCOMPARE(Theme::backgroundLuminance(raw, QStringLiteral("#8FB8DD")) < 0.45, dark);
    // custom has no preset colour, since its colour comes from the stored hex text, and for the
    // same reason it is left out of bgPresets.
    QCOMPARE(hexOf(presetColor(choice)), choice == BgChoice::custom ? QStringLiteral("none") : color);
    QCOMPARE(bgPresets().contains(choice), choice != BgChoice::custom);
}

void ThemeTest::ambientColors()
{
    QStringList colors;
    for (AmbientColor choice : allCases<AmbientColor>())
        colors << hexOf(lightColor(choice));
    // The colours stand in the order of the cases; "off" comes first and has no light colour at
    // all.
    QCOMPARE(colors, QStringList({"none", "#7FD4FF", "#9B7BFF", "#FF3B30", "#FF9500", "#2EE6D6", "#FF7BAC"}));

    const QList<BgChoice> presets = bgPresets();
    // The seventeen cases without custom. qmlSingleton reads index 15 as the last one, so a preset
    // added or moved has to be changed there too.
    QCOMPARE(presets.size(), 16);
    QCOMPARE(presets.first(), BgChoice::white);
    QCOMPARE(presets.last(), BgChoice::espresso);
}

// Two ways lead to the graphite colour #35353A: a choice that is no exact raw value, and the
// choice "custom" with a hex text that cannot be read.
void ThemeTest::backgroundChoiceText_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("customHex");
    QTest::addColumn<QString>("color");
    QTest::newRow("custom, valid") << "custom"
                                   << " #0a0B0c"
                                   << "#0A0B0C";
    QTest::newRow("custom, invalid") << "custom"
                                     << "##0a0B0c"
                                     << "#35353A";
    QTest::newRow("custom, empty") << "custom"
                                   << ""
                                   << "#35353A";
    // The hex text is valid here on purpose: white would come out if "Custom" were taken for
    // "custom".
    QTest::newRow("Custom is no case") << "Custom"
                                       << "#FFFFFF"
                                       << "#35353A";
    QTest::newRow("letter case differs") << "White"
                                         << ""
                                         << "#35353A";
    QTest::newRow("unknown") << "teal"
                             << ""
                             << "#35353A";
    QTest::newRow("empty") << ""
                           << ""
                           << "#35353A";
    // The reverse case: a preset ignores the custom colour, even a valid one.
    QTest::newRow("white") << "white"
                           << "#000000"
                           << "#FFFFFF";
    // This is what hexString writes for a red of 1.2, as hexFormat shows. Its seven digits are not
    // readable, so the page falls back to graphite.
    QTest::newRow("stored over-range text") << "custom"
                                            << "#1320000"
                                            << "#35353A";
}

void ThemeTest::backgroundChoiceText()
{
    QFETCH(QString, choice);
    QFETCH(QString, customHex);
    QFETCH(QString, color);
    QCOMPARE(hexString(Theme::backgroundUIColor(choice, customHex)), color);
}

void ThemeTest::darkRuleFromSettings_data()
{
    QTest::addColumn<QVariant>("choice"); // invalid: not stored
    QTest::addColumn<QVariant>("customHex"); // invalid: not stored
    QTest::addColumn<QString>("background");
    QTest::addColumn<bool>("dark");
    QTest::newRow("nothing stored") << QVariant() << QVariant() << "#35353A" << true;
    // A custom colour that was never stored gives the default #8FB8DD, unlike an empty text passed
    // as the custom colour, which gives graphite in backgroundChoiceText.
    QTest::newRow("custom, default colour") << QVariant("custom") << QVariant() << "#8FB8DD" << false;
    // A grey's luminance is its level: 114/255 = 0.447 lies below the limit, 115/255 = 0.451 not.
    QTest::newRow("custom just below") << QVariant("custom") << QVariant("#727272") << "#727272" << true;
    QTest::newRow("custom just above") << QVariant("custom") << QVariant("#737373") << "#737373" << false;
    // 0.2126 R + 0.7152 G + 0.0722 B comes to exactly 0.45 for #6B7291 (not below),
    // and to the double just under it for #2A83A8.
    QTest::newRow("custom at the limit") << QVariant("custom") << QVariant("#6B7291") << "#6B7291" << false;
    // On paper this is the limit too: 0.2126 * 42 + 0.7152 * 131 + 0.0722 * 168 = 114.75 = 0.45 *
    // 255. Only the rounding of doubles puts it below, so computing the luminance in another order
    // of steps may flip this row or the one above.
    QTest::newRow("custom just under the limit") << QVariant("custom") << QVariant("#2A83A8") << "#2A83A8" << true;
    // The limit is near: (0.2126 * 118 + 0.7152 * 118 + 0.0722 * 128) / 255 = 0.466, so stone
    // still counts as light.
    QTest::newRow("stone") << QVariant("stone") << QVariant() << "#767680" << false;
    QTest::newRow("graphite") << QVariant("graphite") << QVariant() << "#35353A" << true;
    QTest::newRow("unknown choice") << QVariant("Stone") << QVariant() << "#35353A" << true;
}

void ThemeTest::darkRuleFromSettings()
{
    QFETCH(QVariant, choice);
    QFETCH(QVariant, customHex);
    QFETCH(QString, background);
    QFETCH(bool, dark);
    // An invalid QVariant stands for a setting that is not stored, so the defaults apply.
    storedsettings::store("bgChoice", choice);
    storedsettings::store("bgCustomHex", customHex);

    QCOMPARE(Theme::isDarkBackground(), dark);
    QCOMPARE(hexString(Theme::backgroundColor()), background);
    // These four switch as a set with the dark rule; success and danger below are the same on both
    // kinds of page.
    const QStringList adaptive{hexString(Theme::textPrimary()), hexString(Theme::textSecondary()),
                               hexString(Theme::textTertiary()), hexString(Theme::accent())};
    QCOMPARE(adaptive,
             dark ? QStringList({"#F2F2F4", "#9A9AA0", "#C9C9CE", "#E0A83E"})
                  : QStringList({"#17181A", "#55565A", "#3F4045", "#B07E2E"}));
    QCOMPARE(hexString(Theme::success()), QStringLiteral("#1E9E5A"));
    QCOMPARE(hexString(Theme::danger()), QStringLiteral("#C04436"));
}

// Spaces and tabs around the text and one leading hash are dropped; what is left must be six
// characters that read as a hexadecimal number that is not negative.
void ThemeTest::hexParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("color"); // "none" when rejected
    QTest::newRow("space, hash, mixed case") << " #0a0B0c"
                                             << "#0A0B0C";
    QTest::newRow("without hash") << "0a0B0c"
                                  << "#0A0B0C";
    QTest::newRow("tabs and spaces around") << "\t #8FB8DD \t"
                                            << "#8FB8DD";
    QTest::newRow("two hashes") << "##0a0B0c"
                                << "none";
    QTest::newRow("five digits") << "#0a0B0"
                                 << "none";
    QTest::newRow("seven digits") << "#0a0B0c0"
                                  << "none";
    QTest::newRow("three digits") << "#FFF"
                                  << "none";
    // A line break is not among the characters trimmed, so it counts as a seventh one.
    QTest::newRow("trailing line break") << "#0a0B0c\n"
                                         << "none";
    // The sign counts as one of the six characters and the rest is read as the number 0xABCDE,
    // which fills up to 0ABCDE.
    QTest::newRow("plus sign") << "+ABCDE"
                               << "#0ABCDE";
    QTest::newRow("minus sign") << "-ABCDE"
                                << "none";
    QTest::newRow("sign alone before digits") << "#+-ABCD"
                                              << "none";
    QTest::newRow("not hex") << "#12345G"
                             << "none";
    QTest::newRow("inner space") << "#12 456"
                                 << "none";
    QTest::newRow("empty") << ""
                           << "none";
    QTest::newRow("hash only") << "#"
                               << "none";
}

void ThemeTest::hexParse()
{
    QFETCH(QString, text);
    QFETCH(QString, color);
    QCOMPARE(hexOf(colorFromHex(text)), color);
}

void ThemeTest::hexFormat_data()
{
    QTest::addColumn<double>("red");
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::addColumn<QString>("text");
    // 0.5 * 255 = 127.5 becomes 128, which is 80 in hex.
    QTest::newRow("half rounds up") << 1.0 << 0.5 << 0.0 << "#FF8000";
    // 2.5 becomes 3 and 126.5 becomes 127; rounding halves to the even number would give 2 and 126
    // instead.
    QTest::newRow("halves away from zero") << 2.5 / 255 << 126.5 / 255 << 0.0 << "#037F00";
    QTest::newRow("black") << 0.0 << 0.0 << 0.0 << "#000000";
    // 1.2 * 255 = 306 = 0x132: two digits are the least width, not the greatest, so the text grows
    // to seven digits.
    QTest::newRow("above 1 is not clamped") << 1.2 << 0.0 << 0.0 << "#1320000";
    // -0.01 * 255 = -2.55 rounds to -3, written as the unsigned 32-bit number FFFFFFFD between the
    // two 00 of red and blue.
    QTest::newRow("below 0 is not clamped") << 0.0 << -0.01 << 0.0 << "#00FFFFFFFD00";
}

void ThemeTest::hexFormat()
{
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    QFETCH(QString, text);
    QCOMPARE(hexString(RgbColor{red, green, blue}), text);
    // Only the two unclamped rows get here. Their texts have more than six digits, so they do not
    // read back as a colour.
    if (red > 1 || green < 0)
        QCOMPARE(colorFromHex(text), std::nullopt);
}

// The order of choice: the custom name, trimmed, if anything is left of it; then the car's own
// name, exactly as it is; and the fallback when that name is empty or the generic one.
void ThemeTest::carDisplayName_data()
{
    QTest::addColumn<QString>("customName");
    QTest::addColumn<QString>("carName");
    QTest::addColumn<QString>("shown");
    const QString generic = QStringLiteral("瑟梵8 2.0T");
    const QString fallback = QStringLiteral("瑟梵8高能版2.0T");
    QTest::newRow("blank custom, generic car name") << "   " << generic << fallback;
    QTest::newRow("custom name trimmed") << " \t小白 \n"
                                         << "我的车"
                                         << "小白";
    QTest::newRow("empty custom, car name kept untrimmed") << ""
                                                           << " 我的车 "
                                                           << " 我的车 ";
    QTest::newRow("blank custom, account name") << "\n "
                                                << "我的车"
                                                << "我的车";
    QTest::newRow("no car name") << ""
                                 << "" << fallback;
}

void ThemeTest::carDisplayName()
{
    QFETCH(QString, customName);
    QFETCH(QString, carName);
    QFETCH(QString, shown);
    // Without the colons the name would mean this test slot, which takes no arguments.
    QCOMPARE(::carDisplayName(customName, carName), shown);
}

namespace {

// Every preset page, the default custom colour, and greys across the dark and light
// rule's limit.
void addPageRows()
{
    QTest::addColumn<QString>("page");
    // Each preset has a colour, as backgroundTable checks, so the optional can be dereferenced.
    for (BgChoice choice : bgPresets())
        QTest::newRow(qPrintable(rawValue(choice))) << hexString(*presetColor(choice));
    QTest::newRow("custom") << QStringLiteral("#8FB8DD");
    // Eighteen greys from 0 to 255. The limit lies at level 114.75, between the steps 105 and 120.
    for (int grey = 0; grey <= 255; grey += 15)
        QTest::addRow("grey %d", grey) << hexString(RgbColor{grey / 255.0, grey / 255.0, grey / 255.0});
    // Level 115 is the darkest grey that still counts as light, which the steps of 15 pass over.
    QTest::newRow("grey at the limit") << QStringLiteral("#737373");
}

} // namespace

void ThemeTest::linkColor_data()
{
    addPageRows();
}

// The links' green stands out from every page as far as it does on the graphite and the
// white one, where it is the success green itself; elsewhere it is that green, darker
// on a light page and lighter on a dark one.
void ThemeTest::linkColor()
{
    QFETCH(QString, page);
    const RgbColor background = colorFromHex(page).value();
    const RgbColor link = Theme::linkColor(background);
    QVERIFY2(Theme::contrastRatio(link, background) >= Theme::linkContrast,
             qPrintable(hexString(link) + QStringLiteral(": %1").arg(Theme::contrastRatio(link, background))));
    const RgbColor& green = Theme::success();
    // Where the success green already has enough contrast it must come back unchanged. The
    // comparisons further down would fail for it, since they ask for a sum strictly above or below
    // the green's.
    if (Theme::contrastRatio(green, background) >= Theme::linkContrast) {
        QCOMPARE(link, green);
        return;
    }
    // The rule is written out here instead of asking Theme, so that the expected direction does
    // not come from the code under test.
    const bool dark = 0.2126 * background.red + 0.7152 * background.green + 0.0722 * background.blue < 0.45;
    // The sum of the components is a simple measure of lighter or darker; it is enough to tell
    // which way the green was moved.
    const double sum = link.red + link.green + link.blue;
    const double greenSum = green.red + green.green + green.blue;
    QVERIFY2(dark ? sum > greenSum : sum < greenSum, qPrintable(hexString(link)));
    // Still green: its green component leads.
    QVERIFY2(link.green > link.red && link.green > link.blue, qPrintable(hexString(link)));
}

void ThemeTest::hairline_data()
{
    addPageRows();
}

// The hairline of the cards, swatches and dividers on every page colour: white at
// opacity 0.14 on a page that counts as dark, black at 0.12 on any other.
void ThemeTest::hairline()
{
    QFETCH(QString, page);
    // Each page goes in as a custom colour, the presets too, so one path covers all rows.
    storedsettings::store("bgChoice", QStringLiteral("custom"));
    storedsettings::store("bgCustomHex", page);
    ThemeObject theme;
    const RgbColor background = colorFromHex(page).value();
    const bool dark = 0.2126 * background.red + 0.7152 * background.green + 0.0722 * background.blue < 0.45;
    // The opacities are float literals because QColor::fromRgbF takes floats.
    QCOMPARE(theme.hairline(), dark ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.12f));
}

void ThemeTest::qmlSingleton()
{
    QQmlEngine engine;
    // The module's files lie in the resources under this path, where the engine has to be told to
    // look.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Tovren.Components
        QtObject {
            property bool dark: Theme.isDarkBackground
            property string primary: Theme.hexString(Theme.textPrimary)
            property string background: Theme.hexString(Theme.backgroundColor)
            property string stoneTitle: Theme.bgTitle("stone")
            property int presets: Theme.bgPresets.length
            property string lastPreset: Theme.hexString(Theme.bgPresets[15].color)
            property string name: Theme.carDisplayName("  ", "瑟梵8 2.0T")
            property bool badHex: Theme.colorFromHex("#12345") === undefined
            property color cardFill: Theme.cardFill
            property color hairline: Theme.hairline
            property color link: Theme.link
        })",
                      QUrl());
    // create() returns null when the text does not compile or an import is missing, and
    // errorString() then tells why. The object has no parent, so the pointer owns it, and being
    // declared after the engine it is destroyed before it.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));

    // init has cleared the settings, so these are the values of the graphite default.
    QCOMPARE(object->property("dark").toBool(), true);
    QCOMPARE(object->property("primary").toString(), QStringLiteral("#F2F2F4"));
    QCOMPARE(object->property("stoneTitle").toString(), QStringLiteral("岩灰"));
    QCOMPARE(object->property("presets").toInt(), 16);
    QCOMPARE(object->property("lastPreset").toString(), QStringLiteral("#4A382A"));
    QCOMPARE(object->property("name").toString(), QStringLiteral("瑟梵8高能版2.0T"));
    // A colour that cannot be read reaches QML as undefined, not as black or an invalid colour.
    QCOMPARE(object->property("badHex").toBool(), true);
    // Cards: the graphite default is dark.
    QCOMPARE(object->property("cardFill").value<QColor>(), QColor(42, 42, 46));
    QCOMPARE(object->property("hairline").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.14f));
    QCOMPARE(object->property("link").value<QColor>(), Theme::success().toQColor());

    // Bindings follow a change of the background setting.
    storedsettings::store("bgChoice", QStringLiteral("custom"));
    // This is the default custom colour as well, so the choice stored just before already makes
    // the page light: its luminance is about 0.70.
    storedsettings::store("bgCustomHex", QStringLiteral("#8FB8DD"));
    // No event loop runs between the stores and these reads, so a change signal that was queued
    // would come too late for them.
    QCOMPARE(object->property("dark").toBool(), false);
    QCOMPARE(object->property("primary").toString(), QStringLiteral("#17181A"));
    QCOMPARE(object->property("background").toString(), QStringLiteral("#8FB8DD"));
    QCOMPARE(object->property("cardFill").value<QColor>(), QColor(233, 233, 236));
    QCOMPARE(object->property("hairline").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.12f));
    QCOMPARE(object->property("link").value<QColor>(), Theme::linkColor(RgbColor::fromRgb24(0x8FB8DD)).toQColor());
}

// Runs with a QCoreApplication and needs no display, which is enough as the QML above makes a
// QtObject and no visual items.
QTEST_GUILESS_MAIN(ThemeTest)
#include "test_theme.moc"
