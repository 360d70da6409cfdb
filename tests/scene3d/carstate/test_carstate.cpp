/*
 * Checks how a vehicle status, the stored settings and a background colour turn into what the 3D
 * car scene shows. The table-driven tests feed JSON or stored values into the conversion functions
 * and compare the result with an expected struct, mostly as text first so that a failure names the
 * differing field. The lighting tests rebuild the studio gradient independently, compare the
 * generated image with it, then decode the HDR probe with a small reader and compare that with the
 * image. Storage is redirected to test locations in initTestCase before the first test runs, and
 * the settings tests clear or overwrite their keys for each row.
 */
#include "scene3d/carstate/carstate.h"
#include "scene3d/carstate/studiolighting.h"

#include "cloudcore/constants.h"
#include "cloudsim/simfixture.h"
#include "defaults/defaults.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <memory>

namespace {

QString describe(const CarModelState& s)
{
    // Yields a char, so arg() inserts the digit 0 or 1 itself and not a character code.
    auto b = [](bool v) { return v ? '1' : '0'; };
    // Each arg() call fills the lowest-numbered marker still left, so the calls must stay in the
    // order of the numbers. The windows print with six significant digits, enough to show 0.26f as
    // 0.26; smaller differences are left to operator==. The ambient light has three outcomes: 0, 1
    // or unset.
    return QStringLiteral("doors %1%2%3%4 windows %5 %6 %7 %8 sunroof %9 trunk %10 hood %11 lights %12 mirrors %13 "
                          "ambient %14")
        .arg(b(s.doors[0]))
        .arg(b(s.doors[1]))
        .arg(b(s.doors[2]))
        .arg(b(s.doors[3]))
        .arg(s.windows[0])
        .arg(s.windows[1])
        .arg(s.windows[2])
        .arg(s.windows[3])
        .arg(s.sunroof)
        .arg(b(s.trunkOpen))
        .arg(b(s.hoodOpen))
        .arg(b(s.lightsOn))
        .arg(b(s.mirrorsFolded))
        .arg(s.ambientOn ? QString(QChar(b(*s.ambientOn))) : QStringLiteral("unset"));
}

// The enums print as their raw values, so a mismatch reads as a word such as "wine" and not as a
// number.
QString describe(const ModelAppearance& a)
{
    return QStringLiteral("glass %1 interior %2 ambient %3 rim %4 caliper %5")
        .arg(a.glassTint)
        .arg(rawValue(a.interior), rawValue(a.ambient), rawValue(a.rim), rawValue(a.caliper));
}

// The order of the arguments is the index order of the array: front left 0, front right 1, rear
// left 2, rear right 3. withWindows uses the same order, and everything else keeps its default.
CarModelState withDoors(bool fl, bool fr, bool rl, bool rr)
{
    CarModelState s;
    s.doors = {fl, fr, rl, rr};
    return s;
}

CarModelState withWindows(float fl, float fr, float rl, float rr)
{
    CarModelState s;
    s.windows = {fl, fr, rl, rr};
    return s;
}

// The position is 0 for closed, 1 for tilted and 2 for open, as the sunroof rows below use it.
CarModelState withSunroof(int position)
{
    CarModelState s;
    s.sunroof = position;
    return s;
}

// The colour of the studio gradient at t (0 top, 1 bottom), components 0...1.
std::array<double, 3> studioColorAt(double t)
{
    struct Stop {
        double at;
        std::array<double, 3> rgb;
    };
    // The stops must rise in position, because the search below takes the first one at or after t.
    // The bright band is the narrow peak at 0.5, between dark stops at 0.4 and 0.58.
    const std::array<Stop, 5> stops{{{0.0, {0.05, 0.05, 0.05}},
                                     {0.4, {0.13, 0.16, 0.20}},
                                     {0.5, {0.80, 0.85, 0.92}},
                                     {0.58, {0.10, 0.11, 0.13}},
                                     {1.0, {0.02, 0.02, 0.02}}}};
    // Finds the segment that ends at or after t and blends its two ends linearly. For t = 0.45 the
    // segment runs from 0.4 to 0.5, so f is 0.5 and red is 0.13 + 0.5 * 0.67 = 0.465. A t exactly
    // on a stop ends the earlier segment with f = 1, which gives that stop's own colour.
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const double f = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            std::array<double, 3> out;
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = stops[i - 1].rgb[c] + f * (stops[i].rgb[c] - stops[i - 1].rgb[c]);
            return out;
        }
    }
    // Reached only when t lies past the last stop; the bottom colour then continues.
    return stops.back().rgb;
}

// The sRGB decoding curve: a straight line near black and a power curve above it. Byte 10 is
// 0.0392 and takes the line, giving about 0.0030; byte 11 is 0.0431 and already takes the power;
// byte 255 gives 1.0.
double linearFromSrgb(int byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A Radiance HDR file read back as linear RGB rows, top row first; nothing when it
// is not a well-formed run-length encoded file of exactly its declared size.
struct HdrImage {
    int width = 0;
    int height = 0;
    QList<std::array<double, 3>> pixels; // row by row
    // Relies on rows being stored whole and top first. A column outside the width is not caught
    // here: it lands in a neighbouring row.
    std::array<double, 3> at(int x, int y) const { return pixels.at(y * width + x); }
};

// Reads in three stages that share one position: the text header up to a blank line, the size
// line, then the run-length encoded rows. Any deviation ends the reading with nothing, so a caller
// never sees a partly filled image.
std::optional<HdrImage> readHdr(const QByteArray& bytes)
{
    qsizetype pos = 0;
    // Returns the text up to the next newline without it and moves the position behind it. Text
    // with no closing newline counts as a failure, which also stops the header loop at the end of
    // truncated data.
    auto line = [&]() -> std::optional<QByteArray> {
        const qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            return std::nullopt;
        const QByteArray text = bytes.mid(pos, end - pos);
        pos = end + 1;
        return text;
    };
    if (line() != QByteArray("#?RADIANCE"))
        return std::nullopt;
    bool formatSeen = false;
    // Header lines may come in any order and unknown ones are passed over, but the format line has
    // to appear before the blank line that ends the header.
    for (;;) {
        const auto text = line();
        if (!text)
            return std::nullopt;
        if (text->isEmpty())
            break;
        formatSeen |= *text == "FORMAT=32-bit_rle_rgbe";
    }
    const auto size = line();
    if (!formatSeen || !size)
        return std::nullopt;
    // The height comes first, so 256 by 128 reads "-Y 128 +X 256". Only this orientation is
    // accepted, rows from top to bottom and pixels from left to right, because at() depends on it.
    const QList<QByteArray> parts = size->split(' ');
    if (parts.size() != 4 || parts[0] != "-Y" || parts[2] != "+X")
        return std::nullopt;
    HdrImage image;
    image.height = parts[1].toInt();
    image.width = parts[3].toInt();
    // The run-length form read here is not defined for rows narrower than 8 pixels. Text that is
    // not a number becomes 0 in toInt() and is turned away here as well.
    if (image.width < 8 || image.height < 1)
        return std::nullopt;
    // The unsigned type matters: a plain char may be signed, and then bytes from 128 up would turn
    // negative and break the run test and the width below.
    auto byteAt = [&](qsizetype i) { return quint8(bytes.at(i)); };
    for (int y = 0; y < image.height; ++y) {
        // Each row opens with the bytes 2, 2 and the width, high byte first; a width of 256 is
        // stored as 1, 0. The length check comes first so that the four reads stay inside the
        // data.
        if (pos + 4 > bytes.size() || byteAt(pos) != 2 || byteAt(pos + 1) != 2
            || (byteAt(pos + 2) << 8 | byteAt(pos + 3)) != image.width)
            return std::nullopt;
        pos += 4;
        // A row is not stored pixel by pixel: all its red bytes come first, then green, then blue,
        // then the shared exponents, each plane encoded on its own.
        std::array<QList<quint8>, 4> planes;
        for (auto& plane : planes) {
            while (plane.size() < image.width) {
                if (pos >= bytes.size())
                    return std::nullopt;
                // A count above 128 announces a run of count - 128 copies of the next byte, so 130
                // means two copies. A count from 1 to 128 announces that many literal bytes.
                int count = byteAt(pos++);
                if (count > 128) {
                    count -= 128;
                    if (pos >= bytes.size())
                        return std::nullopt;
                    const quint8 value = byteAt(pos++);
                    for (int i = 0; i < count; ++i)
                        plane.append(value);
                } else {
                    // A count of zero would add nothing to the plane, so it is treated as
                    // malformed. The literal bytes must also all be present before they are
                    // copied.
                    if (count == 0 || pos + count > bytes.size())
                        return std::nullopt;
                    for (int i = 0; i < count; ++i)
                        plane.append(byteAt(pos++));
                }
            }
            // A run may not spill over the end of its plane; the loop above stops at or beyond the
            // width, and only an exact fit passes.
            if (plane.size() != image.width)
                return std::nullopt;
        }
        for (int x = 0; x < image.width; ++x) {
            // The exponent is biased by 128 and the mantissas are fractions of 256, hence 136.
            // Adding 0.5 reads a mantissa as the middle of its step: mantissa 128 with exponent
            // 128 gives 128.5 / 256, about 0.502. Exponent 0 stands for black, so the half step
            // must not lighten it.
            const int e = planes[3][x];
            const double scale = e == 0 ? 0.0 : std::ldexp(1.0, e - 136);
            image.pixels.append(
                {(planes[0][x] + 0.5) * scale, (planes[1][x] + 0.5) * scale, (planes[2][x] + 0.5) * scale});
        }
    }
    // Bytes left over after the last row mean that the declared size and the data disagree.
    if (pos != bytes.size())
        return std::nullopt;
    return image;
}

} // namespace

// Lets these types travel through QVariant, which the test table columns and QFETCH use.
Q_DECLARE_METATYPE(CarModelState)
Q_DECLARE_METATYPE(ModelAppearance)
Q_DECLARE_METATYPE(PaintChoice)

class CarStateTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the private slots by name: this one runs once before all tests and
    // cleanupTestCase once after them. A slot ending in _data fills the table for the slot of the
    // same name without the suffix, which then runs once per row.
    void initTestCase();
    void cleanupTestCase();

    void withoutStatus();
    void fromStatus_data();
    void fromStatus();
    void stateEquality_data();
    void stateEquality();
    void appearanceEquality();

    void appearance_data();
    void appearance();
    void storedPaint_data();
    void storedPaint();
    void paintColors_data();
    void paintColors();

    void intensity_data();
    void intensity();
    void studioImage();
    void probeHdr();
    void probeSource();
    void bakedProbe();

private:
    // Declared before the fixture, so it is destroyed after it and the directory outlasts whatever
    // the fixture still holds at destruction.
    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
};

// The order counts: the standard paths are switched to their test locations before the fixture is
// created, so nothing it does through them touches the user's own data. A failed check here makes
// Qt Test skip the test functions.
void CarStateTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QStandardPaths::setTestModeEnabled(true);
    m_fixture = std::make_unique<SimFixture>();
    storetest::useLocalSettings(m_root, QStringLiteral("test-carstate"));
}

void CarStateTest::cleanupTestCase()
{
    m_fixture.reset();
}

// --- The state from the vehicle status ---

void CarStateTest::withoutStatus()
{
    // A status that was never filled must give the same state as a default one, with no field
    // invented.
    QCOMPARE(describe(makeCarModelState(VehicleStatus())), describe(CarModelState{}));
}

void CarStateTest::fromStatus_data()
{
    using namespace constants;
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<CarModelState>("expected");

    const QString one = QStringLiteral("1");
    const QString zero = QStringLiteral("0");

    QTest::newRow("empty status") << QJsonObject() << CarModelState{};
    // Window and sunroof value 2 means closed, so these rows leave the defaults in place. The only
    // visible effect of this status is the lock value 0, which folds the mirrors.
    QTest::newRow("parked and locked") << QJsonObject{{doorFrontLeftOpenKey(), zero}, {doorFrontRightOpenKey(), zero},
                                                      {doorRearLeftOpenKey(), zero},  {doorRearRightOpenKey(), zero},
                                                      {windowFrontLeftKey(), "2"},    {windowFrontRightKey(), "2"},
                                                      {windowRearLeftKey(), "2"},     {windowRearRightKey(), "2"},
                                                      {sunroofStateKey(), "2"},       {trunkStateKey(), zero},
                                                      {hoodStateKey(), zero},         {doorLockKey(), zero}}
                                       << [] {
                                              CarModelState s;
                                              s.mirrorsFolded = true;
                                              return s;
                                          }();

    // Each door by its own key.
    QTest::newRow("left front door") << QJsonObject{{doorFrontLeftOpenKey(), one}}
                                     << withDoors(true, false, false, false);
    QTest::newRow("right front door") << QJsonObject{{doorFrontRightOpenKey(), one}}
                                      << withDoors(false, true, false, false);
    QTest::newRow("left rear door") << QJsonObject{{doorRearLeftOpenKey(), one}}
                                    << withDoors(false, false, true, false);
    QTest::newRow("right rear door") << QJsonObject{{doorRearRightOpenKey(), one}}
                                     << withDoors(false, false, false, true);
    // Text is matched whole, without trimming or numeric parsing: only "1" opens a door, and " 1"
    // or "1.0" does not.
    QTest::newRow("door values other than 1") << QJsonObject{{doorFrontLeftOpenKey(), "2"},
                                                             {doorFrontRightOpenKey(), " 1"},
                                                             {doorRearLeftOpenKey(), "true"},
                                                             {doorRearRightOpenKey(), "1.0"}}
                                              << CarModelState{};
    // JSON numbers and booleans count as well: 1, 1.0 and true all open a door, although the text
    // "1.0" in the row above does not.
    QTest::newRow("door as the number 1, the boolean true")
        << QJsonObject{{doorFrontRightOpenKey(), 1}, {doorRearLeftOpenKey(), 1.0}, {doorRearRightOpenKey(), true}}
        << withDoors(false, true, true, true);

    // Windows: only vented and open move the glass.
    QTest::newRow("vented, open, closing, opening") << QJsonObject{{windowFrontLeftKey(), one},
                                                                   {windowFrontRightKey(), "3"},
                                                                   {windowRearLeftKey(), "5"},
                                                                   {windowRearRightKey(), "6"}}
                                                    << withWindows(0.26f, 0.78f, 0.0f, 0.0f);
    // Gives neighbouring windows different values, so that swapped keys or indexes would show; the
    // missing rear right window stays closed.
    QTest::newRow("closed, open, vented, missing")
        << QJsonObject{{windowFrontLeftKey(), "2"}, {windowFrontRightKey(), "3"}, {windowRearLeftKey(), one}}
        << withWindows(0.0f, 0.78f, 0.26f, 0.0f);
    // The numbers 3 and 3.0 are the same as the text "3", while the text "3.0" matches nothing and
    // leaves the window closed.
    QTest::newRow("window numbers") << QJsonObject{{windowFrontLeftKey(), 3},
                                                   {windowFrontRightKey(), 1},
                                                   {windowRearLeftKey(), 3.0},
                                                   {windowRearRightKey(), "3.0"}}
                                    << withWindows(0.78f, 0.26f, 0.78f, 0.0f);

    // The sunroof.
    QTest::newRow("sunroof 1 tilted") << QJsonObject{{sunroofStateKey(), one}} << withSunroof(1);
    QTest::newRow("sunroof 8 tilted") << QJsonObject{{sunroofStateKey(), "8"}} << withSunroof(1);
    QTest::newRow("sunroof 6 open") << QJsonObject{{sunroofStateKey(), "6"}} << withSunroof(2);
    QTest::newRow("sunroof 7 open") << QJsonObject{{sunroofStateKey(), "7"}} << withSunroof(2);
    QTest::newRow("sunroof number 7 open") << QJsonObject{{sunroofStateKey(), 7}} << withSunroof(2);
    QTest::newRow("sunroof 2 closed") << QJsonObject{{sunroofStateKey(), "2"}} << withSunroof(0);
    QTest::newRow("sunroof 0 closed") << QJsonObject{{sunroofStateKey(), zero}} << withSunroof(0);
    // Guards against matching by a first digit: "12" starts with the tilted value 1 but is a
    // different value.
    QTest::newRow("sunroof 12 closed") << QJsonObject{{sunroofStateKey(), "12"}} << withSunroof(0);
    QTest::newRow("sunroof ' 6' closed") << QJsonObject{{sunroofStateKey(), " 6"}} << withSunroof(0);
    // The second sunroof value is not the model's.
    QTest::newRow("second sunroof value ignored") << QJsonObject{{sunroofAuxStateKey(), "12"}} << withSunroof(0);

    // Trunk and hood.
    QTest::newRow("trunk open") << QJsonObject{{trunkStateKey(), one}} << [] {
        CarModelState s;
        s.trunkOpen = true;
        return s;
    }();
    QTest::newRow("trunk as the number 1") << QJsonObject{{trunkStateKey(), 1}} << [] {
        CarModelState s;
        s.trunkOpen = true;
        return s;
    }();
    QTest::newRow("trunk 2") << QJsonObject{{trunkStateKey(), "2"}} << CarModelState{};
    // Unlike the trunk, the hood stays closed in the model even when its value is 1.
    QTest::newRow("hood value never opens the hood") << QJsonObject{{hoodStateKey(), one}} << CarModelState{};

    // The door lock drives lamps and mirrors.
    QTest::newRow("unlocked") << QJsonObject{{doorLockKey(), one}} << [] {
        CarModelState s;
        s.lightsOn = true;
        return s;
    }();
    QTest::newRow("locked") << QJsonObject{{doorLockKey(), zero}} << [] {
        CarModelState s;
        s.mirrorsFolded = true;
        return s;
    }();
    QTest::newRow("lock as the number 0") << QJsonObject{{doorLockKey(), 0}} << [] {
        CarModelState s;
        s.mirrorsFolded = true;
        return s;
    }();
    QTest::newRow("lock empty text") << QJsonObject{{doorLockKey(), ""}} << CarModelState{};
    QTest::newRow("lock 2") << QJsonObject{{doorLockKey(), "2"}} << CarModelState{};

    // The hood value is 1 here too, yet the expected state leaves hoodOpen false. The mirrors stay
    // unfolded because the car is unlocked.
    QTest::newRow("everything open") << QJsonObject{{doorFrontLeftOpenKey(), one}, {doorFrontRightOpenKey(), one},
                                                    {doorRearLeftOpenKey(), one},  {doorRearRightOpenKey(), one},
                                                    {windowFrontLeftKey(), "3"},   {windowFrontRightKey(), "3"},
                                                    {windowRearLeftKey(), "3"},    {windowRearRightKey(), "3"},
                                                    {sunroofStateKey(), "7"},      {trunkStateKey(), one},
                                                    {hoodStateKey(), one},         {doorLockKey(), one}}
                                     << [] {
                                            CarModelState s;
                                            s.doors = {true, true, true, true};
                                            s.windows = {0.78f, 0.78f, 0.78f, 0.78f};
                                            s.sunroof = 2;
                                            s.trunkOpen = true;
                                            s.lightsOn = true;
                                            return s;
                                        }();
}

void CarStateTest::fromStatus()
{
    QFETCH(QJsonObject, status);
    QFETCH(CarModelState, expected);
    const CarModelState state = makeCarModelState(VehicleStatus::fromJson(status));
    // The text comparison comes first because it reports which field differs; the equality below
    // then also catches differences the printed digits hide.
    QCOMPARE(describe(state), describe(expected));
    QVERIFY(state == expected);
    // No status decides the ambient light; it must remain unset and not become false, since
    // equality tells the two apart.
    QVERIFY(!state.ambientOn.has_value());
}

// --- Equality ---

void CarStateTest::stateEquality_data()
{
    QTest::addColumn<CarModelState>("a");
    QTest::addColumn<CarModelState>("b");
    QTest::addColumn<bool>("equal");

    const CarModelState base;
    // Works on a copy of the defaults, so each row differs from the base only in what its own
    // change sets.
    auto changed = [&base](auto change) {
        CarModelState s = base;
        change(s);
        return s;
    };
    QTest::newRow("defaults") << base << CarModelState{} << true;
    QTest::newRow("same open state") << changed([](CarModelState& s) {
        s.doors[1] = true;
        s.windows[2] = 0.26f;
        s.ambientOn = false;
    }) << changed([](CarModelState& s) {
        s.doors[1] = true;
        s.windows[2] = 0.26f;
        s.ambientOn = false;
    }) << true;
    QTest::newRow("one door") << base << changed([](CarModelState& s) { s.doors[3] = true; }) << false;
    QTest::newRow("one window") << base << changed([](CarModelState& s) { s.windows[0] = 0.26f; }) << false;
    // NaN compares unequal to itself, so a state holding one differs even from an identical state.
    // Code that acts on changed states would see a change every time.
    QTest::newRow("NaN window never equal")
        << changed([](CarModelState& s) { s.windows[1] = std::numeric_limits<float>::quiet_NaN(); })
        << changed([](CarModelState& s) { s.windows[1] = std::numeric_limits<float>::quiet_NaN(); }) << false;
    QTest::newRow("sunroof") << base << changed([](CarModelState& s) { s.sunroof = 1; }) << false;
    QTest::newRow("trunk") << base << changed([](CarModelState& s) { s.trunkOpen = true; }) << false;
    QTest::newRow("hood") << base << changed([](CarModelState& s) { s.hoodOpen = true; }) << false;
    QTest::newRow("lights") << base << changed([](CarModelState& s) { s.lightsOn = true; }) << false;
    QTest::newRow("mirrors") << base << changed([](CarModelState& s) { s.mirrorsFolded = true; }) << false;
    // Unset is a third value beside on and off, so turning from unset to false has to count as a
    // change.
    QTest::newRow("ambient unset vs false") << base << changed([](CarModelState& s) { s.ambientOn = false; }) << false;
    QTest::newRow("ambient false vs true") << changed([](CarModelState& s) { s.ambientOn = false; })
                                           << changed([](CarModelState& s) { s.ambientOn = true; }) << false;
    QTest::newRow("ambient true vs true") << changed([](CarModelState& s) { s.ambientOn = true; })
                                          << changed([](CarModelState& s) { s.ambientOn = true; }) << true;
}

void CarStateTest::stateEquality()
{
    QFETCH(CarModelState, a);
    QFETCH(CarModelState, b);
    QFETCH(bool, equal);
    // Both directions and the negation are checked, so equality has to be symmetric and != has to
    // agree with it.
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void CarStateTest::appearanceEquality()
{
    const ModelAppearance base;
    QCOMPARE(base.glassTint, 0.92);
    QVERIFY(base == ModelAppearance{});
    ModelAppearance other = base;
    other.glassTint = 0.9;
    QVERIFY(base != other);
    // The plus sign turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the braced list has no common element type to loop over.
    for (auto change : {+[](ModelAppearance& a) { a.interior = InteriorTint::wine; },
                        +[](ModelAppearance& a) { a.ambient = AmbientColor::pink; },
                        +[](ModelAppearance& a) { a.rim = RimColor::gunmetal; },
                        +[](ModelAppearance& a) { a.caliper = CaliperColor::red; }}) {
        // Starts again from the base in each pass; otherwise the earlier changes would remain and
        // hide a field that equality ignores.
        other = base;
        change(other);
        QVERIFY(base != other);
    }
}

// --- Appearance from the settings ---

void CarStateTest::appearance_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<ModelAppearance>("expected");

    // The fallback for each setting, used by the rows below whenever a stored value is missing or
    // not recognised.
    const ModelAppearance firstCases{0.92, InteriorTint::original, AmbientColor::off, RimColor::silver,
                                     CaliperColor::original};
    QTest::newRow("nothing stored") << QVariantMap{} << firstCases;
    QTest::newRow("all chosen") << QVariantMap{{"interiorTint", "wine"},
                                               {"ambientColor", "cyan"},
                                               {"rimColor", "obsidian"},
                                               {"caliperColor", "yellow"}}
                                << ModelAppearance{0.92, InteriorTint::wine, AmbientColor::cyan, RimColor::obsidian,
                                                   CaliperColor::yellow};
    QTest::newRow("last cases") << QVariantMap{{"interiorTint", "obsidian"},
                                               {"ambientColor", "pink"},
                                               {"rimColor", "gunmetal"},
                                               {"caliperColor", "blue"}}
                                << ModelAppearance{0.92, InteriorTint::obsidian, AmbientColor::pink, RimColor::gunmetal,
                                                   CaliperColor::blue};
    // Each setting falls back on its own: the unknown rim becomes silver while the valid caliper
    // beside it is kept.
    QTest::newRow("unknown rim") << QVariantMap{{"rimColor", "gold"}, {"caliperColor", "red"}}
                                 << ModelAppearance{0.92, InteriorTint::original, AmbientColor::off, RimColor::silver,
                                                    CaliperColor::red};
    QTest::newRow("empty ambient") << QVariantMap{{"ambientColor", ""}, {"interiorTint", "cream"}}
                                   << ModelAppearance{0.92, InteriorTint::cream, AmbientColor::off, RimColor::silver,
                                                      CaliperColor::original};
    // Names must match exactly: neither letter case nor a trailing space is forgiven.
    QTest::newRow("case differs") << QVariantMap{{"interiorTint", "Cream"},
                                                 {"ambientColor", "ICEBLUE"},
                                                 {"caliperColor", "red "}}
                                  << firstCases;
    // Numbers and booleans are not read as an index into the cases; anything but a known text
    // gives the fallback.
    QTest::newRow("not a text") << QVariantMap{{"ambientColor", 2}, {"rimColor", true}} << firstCases;
    QTest::newRow("another enum's case") << QVariantMap{{"rimColor", "red"}, {"ambientColor", "silver"}} << firstCases;
}

void CarStateTest::appearance()
{
    QFETCH(QVariantMap, stored);
    QFETCH(ModelAppearance, expected);
    // Stored values survive from one row to the next, so all four are reset first. Without this,
    // the row that stores nothing would see the choices of the row before it.
    for (const char* property : {"interiorTint", "ambientColor", "rimColor", "caliperColor"})
        storedsettings::store(property, QVariant());
    for (auto it = stored.begin(); it != stored.end(); ++it)
        storedsettings::store(it.key().toLatin1(), it.value());

    const ModelAppearance appearance = appearanceFromSettings();
    QCOMPARE(describe(appearance), describe(expected));
    QVERIFY(appearance == expected);
}

void CarStateTest::storedPaint_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<PaintChoice>("expected");
    QTest::newRow("nothing") << QVariant() << PaintChoice::silver;
    QTest::newRow("pearl white") << QVariant("pearlWhite") << PaintChoice::pearlWhite;
    QTest::newRow("agate red") << QVariant("agateRed") << PaintChoice::agateRed;
    QTest::newRow("wrong case") << QVariant("PearlWhite") << PaintChoice::silver;
    QTest::newRow("unknown") << QVariant("gold") << PaintChoice::silver;
    QTest::newRow("a number") << QVariant(1) << PaintChoice::silver;
}

void CarStateTest::storedPaint()
{
    QFETCH(QVariant, stored);
    QFETCH(PaintChoice, expected);
    // Each row overwrites the same setting, the first one with an invalid QVariant that stands for
    // nothing stored, so no separate reset is needed.
    storedsettings::store("paintChoice", stored);
    QCOMPARE(paintChoiceFromSettings(), expected);
}

void CarStateTest::paintColors_data()
{
    QTest::addColumn<PaintChoice>("choice");
    QTest::addColumn<QString>("hex");
    QTest::newRow("silver") << PaintChoice::silver << QStringLiteral("#B3BAC4");
    QTest::newRow("pearl white") << PaintChoice::pearlWhite << QStringLiteral("#FAFAF8");
    QTest::newRow("graphite black") << PaintChoice::graphiteBlack << QStringLiteral("#0F0F12");
    QTest::newRow("crystal grey") << PaintChoice::crystalGrey << QStringLiteral("#6B7078");
    QTest::newRow("emerald") << PaintChoice::emerald << QStringLiteral("#214C3D");
    QTest::newRow("agate red") << PaintChoice::agateRed << QStringLiteral("#730712");
}

void CarStateTest::paintColors()
{
    QFETCH(PaintChoice, choice);
    QFETCH(QString, hex);
    const RgbColor color = paintColor(choice);
    QCOMPARE(hexString(color), hex);
    // Exactly byte / 255: the pearl white finish is later recognised by these components.
    const quint32 rgb = hex.mid(1).toUInt(nullptr, 16);
    // The shift binds tighter than the mask, so for silver, B3BAC4, the red part is 0xB3 = 179 and
    // the component 179 / 255, about 0.702.
    QCOMPARE(color.red, double(rgb >> 16 & 0xFF) / 255.0);
    QCOMPARE(color.green, double(rgb >> 8 & 0xFF) / 255.0);
    QCOMPARE(color.blue, double(rgb & 0xFF) / 255.0);
}

// --- Lighting ---

void CarStateTest::intensity_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("expected");
    QTest::newRow("white") << QColor(Qt::white) << 0.38;
    // A dark background gets the stronger light, 0.7, and a bright one 0.38. This grey is about
    // 0.21 bright, well under the limit, which the two grey rows below place between 0.449 and
    // 0.451.
    QTest::newRow("default background #35353A") << QColor(0x35, 0x35, 0x3A) << 0.7;
    QTest::newRow("black") << QColor(Qt::black) << 0.7;
    // An invalid QColor still reports the components of black, which would give 0.7; it is
    // expected to count as bright instead.
    QTest::newRow("invalid") << QColor() << 0.38;
    QTest::newRow("grey just below the limit") << QColor::fromRgbF(0.449f, 0.449f, 0.449f) << 0.7;
    QTest::newRow("grey just above the limit") << QColor::fromRgbF(0.451f, 0.451f, 0.451f) << 0.38;
    // The weights of the components, not their mean.
    QTest::newRow("pure green") << QColor(0, 255, 0) << 0.38;
    QTest::newRow("pure red") << QColor(255, 0, 0) << 0.7;
    QTest::newRow("white given as HSV") << QColor::fromHsv(0, 0, 255) << 0.38;
}

void CarStateTest::intensity()
{
    QFETCH(QColor, background);
    QFETCH(double, expected);
    QCOMPARE(environmentIntensity(background), expected);
}

void CarStateTest::studioImage()
{
    const QImage image = studioEnvironmentImage();
    QCOMPARE(image.size(), QSize(256, 128));
    QVERIFY(image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32);

    // Starting below every possible value lets the first row always take over. The strict
    // comparison keeps the upper row when two are equally bright.
    int brightestRow = -1;
    int brightest = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb first = image.pixel(0, y);
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, y), first); // opaque, and the same across each row
        QCOMPARE(qAlpha(first), 255);
        if (qGreen(first) > brightest) {
            brightest = qGreen(first);
            brightestRow = y;
        }
    }
    // The horizon band lies at the 0.5 stop, rows 63 and 64.
    QVERIFY2(brightestRow == 63 || brightestRow == 64, qPrintable(QString::number(brightestRow)));

    // Top, the 0.4 stop, the band, below the band and the bottom: the gradient at the
    // centre of each row, within the rounding of an 8-bit gradient.
    for (const int y : {0, 51, 63, 64, 74, 100, 127}) {
        // A row is sampled at its centre, hence the half: row 51 gives 51.5 / 128 = 0.402, just
        // past the 0.4 stop, and row 74 gives 0.582, just past the 0.58 stop.
        const auto expected = studioColorAt((y + 0.5) / 128.0);
        const QRgb pixel = image.pixel(10, y);
        const std::array<int, 3> actual{qRed(pixel), qGreen(pixel), qBlue(pixel)};
        for (std::size_t c = 0; c < 3; ++c) {
            QVERIFY2(std::abs(actual[c] - expected[c] * 255.0) <= 2.0,
                     qPrintable(QStringLiteral("row %1 component %2: %3, expected %4")
                                    .arg(y)
                                    .arg(c)
                                    .arg(actual[c])
                                    .arg(expected[c] * 255.0)));
        }
    }
}

void CarStateTest::probeHdr()
{
    const auto hdr = readHdr(studioProbeHdr());
    QVERIFY(hdr);
    QCOMPARE(hdr->width, 256);
    QCOMPARE(hdr->height, 128);

    // Every pixel is the image's pixel in linear light, top row first.
    const QImage image = studioEnvironmentImage();
    for (int y = 0; y < 128; ++y) {
        // Both edges and the middle are enough, since studioImage requires each row to have a
        // single colour.
        for (const int x : {0, 127, 255}) {
            const QRgb pixel = image.pixel(x, y);
            const std::array<int, 3> srgb{qRed(pixel), qGreen(pixel), qBlue(pixel)};
            const auto linear = hdr->at(x, y);
            for (std::size_t c = 0; c < 3; ++c) {
                const double expected = linearFromSrgb(srgb[c]);
                // The three components share one exponent, so the darker ones have fewer mantissa
                // steps. Half a step stays within 1/64 of the value as long as the mantissa is 32
                // or more; the small constant keeps an expected value of zero from demanding an
                // exact match.
                QVERIFY2(std::abs(linear[c] - expected) <= expected / 64.0 + 1e-6,
                         qPrintable(QStringLiteral("pixel %1,%2 component %3: %4, expected %5")
                                        .arg(x)
                                        .arg(y)
                                        .arg(c)
                                        .arg(linear[c])
                                        .arg(expected)));
            }
        }
    }
    // The band is far brighter than the room.
    QVERIFY(hdr->at(0, 63)[1] > 0.5);
    QVERIFY(hdr->at(0, 0)[1] < 0.01);
    QVERIFY(hdr->at(0, 127)[1] < 0.01);
}

// Walks through three states of one directory in order: no baked file, an empty one, then one with
// content. The steps build on the same path, so they cannot be reordered.
void CarStateTest::probeSource()
{
    QTemporaryDir resources;
    QVERIFY(resources.isValid());
    const QString ktx = resources.filePath(QStringLiteral("studio-probe.ktx"));

    // Nothing baked: the image written for the run-time path.
    const QUrl fallback = studioLightProbeSource(resources.path());
    QVERIFY(fallback.isLocalFile());
    QVERIFY(fallback.toLocalFile().endsWith(QStringLiteral(".hdr")));
    QFile written(fallback.toLocalFile());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The fallback file must hold exactly the bytes of studioProbeHdr, which probeHdr decodes and
    // compares with the image.
    QCOMPARE(written.readAll(), studioProbeHdr());

    // An empty file left by a failed bake is not a probe.
    QFile empty(ktx);
    // Opening for writing creates the file with no content, which is all this case needs.
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Comparing with the earlier URL also requires the fallback location to stay the same between
    // calls.
    QCOMPARE(studioLightProbeSource(resources.path()), fallback);

    // A baked probe is preferred.
    QFile baked(ktx);
    QVERIFY(baked.open(QIODevice::WriteOnly));
    // Any content is enough here: the choice depends on the file being present and not empty, not
    // on it being a valid texture.
    baked.write("baked");
    // Closing flushes the buffered bytes; until then the file could still appear empty on disk.
    baked.close();
    QCOMPARE(studioLightProbeSource(resources.path()), QUrl::fromLocalFile(ktx));
}

void CarStateTest::bakedProbe()
{
#ifndef TOVREN_STUDIO_PROBE_BAKEABLE
    // QSKIP returns from the test, so the checks below run only in builds where the probe can be
    // baked.
    QSKIP("balsam or a display for it is missing here: the probe is prefiltered at run time");
#endif
    const QString ktx = studioProbeResourceDir() + QStringLiteral("/studio-probe.ktx");
    QFile file(ktx);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(ktx));
    const QByteArray magic = QByteArray::fromHex("AB4B5458203131BB0D0A1A0A"); // "«KTX 11»\r\n\x1A\n"
    QCOMPARE(file.read(magic.size()), magic);
    // Shrunk from balsam's 512 texels per face to 128.
    const QByteArray header = file.read(13 * 4);
    // After the 12 identifier bytes a KTX header holds 13 fields of 4 bytes. Field 6 is the width
    // in pixels, at byte 24 of this block, and it is read as little-endian whatever the host uses.
    QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 6 * 4), 128u);
    // The identifier and the header take only 64 bytes, so a file that passes must also carry
    // image data.
    QVERIFY(file.size() > 1024);
    // Called without a directory, the source must find this same baked file. The absolute path is
    // needed because the resource directory may be given in a relative form.
    QCOMPARE(studioLightProbeSource(), QUrl::fromLocalFile(QFileInfo(ktx).absoluteFilePath()));
}

// Starts the tests with a QCoreApplication and no GUI, so no display is needed; QImage and QColor
// work without one. The moc include below is required because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(CarStateTest)
#include "test_carstate.moc"
