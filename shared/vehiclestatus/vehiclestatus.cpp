/*
 * Turns one status answer of the cloud into a value object and derives what the pages show from
 * it. fromJson passes the values through statusValueText, so numbers and texts end up as the same
 * strings and a missing value becomes "-". The predicates and texts then compare those stored
 * strings, and only the coordinate is parsed up front. Numeric readings fall back to a default
 * when the string is not a number.
 */
#include "vehiclestatus/vehiclestatus.h"

#include "cloudcore/constants.h"
#include "cloudcore/numbers.h"
#include "cloudcore/requestutils.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kMissing = QStringLiteral("-");

// The result keeps the order of keys, so callers must list them left front, right front, left
// rear, right rear; the wheel index used by doorOpen and window relies on it.
std::array<QString, 4> wheelValues(const QJsonObject& status, const std::array<QString, 4>& keys)
{
    std::array<QString, 4> values;
    for (std::size_t i = 0; i < keys.size(); ++i)
        values[i] = statusValueText(status.value(keys[i]));
    return values;
}

std::optional<VehicleStatus::Coordinate> coordinateOf(const QString& latitude, const QString& longitude)
{
    const auto lat = parseDecimalDouble(latitude);
    const auto lon = parseDecimalDouble(longitude);
    // A missing value arrives here as "-", which is not a number, so one absent half drops the
    // whole position.
    if (!lat || !lon)
        return std::nullopt;
    // The limits themselves are accepted: latitude 90 passes, 90.1 does not.
    if (std::abs(*lat) > 90 || std::abs(*lon) > 180)
        return std::nullopt;
    // Only the pair 0, 0 is refused; latitude 0 with longitude 120 is a valid place on the
    // equator.
    if (*lat == 0 && *lon == 0)
        return std::nullopt;
    return VehicleStatus::Coordinate{*lat, *lon};
}

} // namespace

QString statusValueText(const QJsonValue& value)
{
    const QString text = responseStringValue(value);
    return text.isEmpty() ? kMissing : text;
}

QString seatStatusKey(VehicleStatus::Seat seat)
{
    using namespace constants;
    switch (seat) {
    case VehicleStatus::Seat::DriverHeat:
        return driverSeatHeatKey();
    case VehicleStatus::Seat::PassengerHeat:
        return passengerSeatHeatKey();
    case VehicleStatus::Seat::DriverVent:
        return driverSeatVentKey();
    // Extra leaves the switch for the return below it, which also gives the function a result on
    // every path.
    case VehicleStatus::Seat::Extra:
        break;
    }
    return extraSeatKey();
}

// Equals fromJson of an empty object except for hasData, which stays false here, so the two still
// compare as different.
VehicleStatus::VehicleStatus()
    : m_doorLock(kMissing), m_engine(kMissing), m_air(kMissing), m_setTemperature(kMissing), m_sunroof(kMissing),
      m_sunroofAux(kMissing), m_trunk(kMissing), m_hood(kMissing),
      m_online(kMissing), m_seats{kMissing, kMissing, kMissing, kMissing},
      m_doorOpen{kMissing, kMissing, kMissing, kMissing}, m_windows{kMissing, kMissing, kMissing, kMissing},
      m_tyrePressure{kMissing, kMissing, kMissing, kMissing}, m_tyreTemperature{kMissing, kMissing, kMissing, kMissing},
      m_dataTime(kMissing), m_fuelLevel(kMissing), m_range(kMissing), m_averageFuel(kMissing), m_odometer(kMissing)
{
}

VehicleStatus VehicleStatus::fromJson(const QJsonObject& status)
{
    using namespace constants;
    const auto text = [&status](const QString& key) { return statusValueText(status.value(key)); };

    VehicleStatus s;
    s.m_hasData = true;
    s.m_doorLock = text(doorLockKey());
    s.m_engine = text(engineStateKey());
    s.m_air = text(airStateKey());
    s.m_setTemperature = text(setTemperatureKey());
    s.m_sunroof = text(sunroofStateKey());
    s.m_sunroofAux = text(sunroofAuxStateKey());
    s.m_trunk = text(trunkStateKey());
    s.m_hood = text(hoodStateKey());
    s.m_online = text(onlineKey());
    // The enumerator's number is the slot in m_seats. A further Seat needs a larger array, a "-"
    // in the constructor and a place in this list.
    for (const Seat seat : {Seat::DriverHeat, Seat::PassengerHeat, Seat::DriverVent, Seat::Extra})
        s.m_seats[std::size_t(seat)] = text(seatStatusKey(seat));
    s.m_doorOpen = wheelValues(
        status, {doorFrontLeftOpenKey(), doorFrontRightOpenKey(), doorRearLeftOpenKey(), doorRearRightOpenKey()});
    s.m_windows =
        wheelValues(status, {windowFrontLeftKey(), windowFrontRightKey(), windowRearLeftKey(), windowRearRightKey()});
    s.m_tyrePressure = wheelValues(status,
                                   {tyrePressureFrontLeftKey(), tyrePressureFrontRightKey(), tyrePressureRearLeftKey(),
                                    tyrePressureRearRightKey()});
    s.m_tyreTemperature = wheelValues(status,
                                      {tyreTemperatureFrontLeftKey(), tyreTemperatureFrontRightKey(),
                                       tyreTemperatureRearLeftKey(), tyreTemperatureRearRightKey()});
    s.m_dataTime = text(statusTimeKey());
    s.m_fuelLevel = text(fuelLevelKey());
    s.m_range = text(rangeKey());
    s.m_averageFuel = text(averageFuelKey());
    s.m_odometer = text(odometerKey());
    s.m_coordinate = coordinateOf(text(latitudeKey()), text(longitudeKey()));
    return s;
}

double VehicleStatus::temperature() const
{
    // "-" does not parse, so before any status this gives 20.0 and temperatureText gives "20.0".
    return parseDecimalDouble(m_setTemperature).value_or(20.0);
}

QString VehicleStatus::temperatureText() const
{
    return QString::asprintf("%.1f", temperature());
}

// The comparison is on exact text: a JSON number 2 was stored as "2" and matches, while a text
// such as "02" gives Other.
VehicleStatus::Sunroof VehicleStatus::sunroofOf(const QString& value)
{
    if (value == u"2")
        return Sunroof::Closed;
    if (value == u"1" || value == u"8")
        return Sunroof::Tilted;
    if (value == u"6" || value == u"7")
        return Sunroof::SlidOpen;
    return Sunroof::Other;
}

QString VehicleStatus::statusLine() const
{
    // Must come first: without data the engine and lock values are "-", and the checks below would
    // end at the unlocked text.
    if (!hasData())
        return QStringLiteral("连接中");
    // The engine outranks the lock, so engine "1" with lock "0" shows the running text, not the
    // parked one.
    if (engineRunning())
        return QStringLiteral("发动机运行中");
    if (locked())
        return QStringLiteral("已驻车");
    return QStringLiteral("已解锁");
}

QString VehicleStatus::sunroofText() const
{
    switch (sunroof()) {
    case Sunroof::SlidOpen:
        return QStringLiteral("打开");
    case Sunroof::Tilted:
        return QStringLiteral("翘起");
    case Sunroof::Closed:
        return QStringLiteral("关闭");
    case Sunroof::Other:
        break;
    }
    // Reached only when the main value is Other. With main "2" and second "12" the roof reads
    // closed; with main "-" and second "12" it reads tilted.
    const QString& aux = m_sunroofAux;
    if (aux == u"0" || aux == u"1" || aux == u"255" || aux == u"0xFF")
        return QStringLiteral("关闭");
    if (aux == u"12")
        return QStringLiteral("翘起");
    // Has to precede the last return, which would otherwise report a missing value as open.
    if (aux == kMissing)
        return kMissing;
    return QStringLiteral("打开");
}

VehicleStatus::Window VehicleStatus::windowOf(const QString& value)
{
    if (value == u"1")
        return Window::Vented;
    if (value == u"2")
        return Window::Closed;
    if (value == u"3")
        return Window::Open;
    if (value == u"5")
        return Window::Closing;
    if (value == u"6")
        return Window::Opening;
    return Window::Other;
}

bool VehicleStatus::isAnyWindowOpen() const
{
    // Moving windows count as open in both directions, since a closing one is not shut yet. Other
    // does not count, so "2", "2", "2", "-" is neither any-open here nor closed in windowsClosed.
    return std::any_of(m_windows.cbegin(), m_windows.cend(), [](const QString& v) {
        const Window w = windowOf(v);
        return w == Window::Vented || w == Window::Open || w == Window::Closing || w == Window::Opening;
    });
}

bool VehicleStatus::isAnyWindowVented() const
{
    return std::any_of(m_windows.cbegin(), m_windows.cend(),
                       [](const QString& v) { return windowOf(v) == Window::Vented; });
}

bool VehicleStatus::isAnyWindowFullyOpen() const
{
    return std::any_of(m_windows.cbegin(), m_windows.cend(),
                       [](const QString& v) { return windowOf(v) == Window::Open; });
}

bool VehicleStatus::windowsClosed() const
{
    // One unknown or missing value makes this false, so it is not the opposite of isAnyWindowOpen.
    return std::all_of(m_windows.cbegin(), m_windows.cend(),
                       [](const QString& v) { return windowOf(v) == Window::Closed; });
}

bool VehicleStatus::isSeatOn(Seat seat) const
{
    // A level that is not an integer, "-" included, counts as 0 and so as off; "2" is on.
    return parseDecimalInteger(m_seats[std::size_t(seat)]).value_or(0) > 0;
}
