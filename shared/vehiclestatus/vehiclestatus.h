#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The car's status as every reader sees it: built once from each status answer of
// the cloud, with one rule per value. Missing values read as "-" ("no value"), the way
// every page recognises them; the predicates and numbers below never fail.
//
// Doors, windows and tyres come in wheel order: left front, right front, left rear,
// right rear.
class VehicleStatus {
    Q_GADGET
    Q_PROPERTY(bool hasData READ hasData CONSTANT)
    Q_PROPERTY(bool locked READ locked CONSTANT)
    Q_PROPERTY(bool unlocked READ unlocked CONSTANT)
    Q_PROPERTY(bool engineRunning READ engineRunning CONSTANT)
    Q_PROPERTY(bool airConditionerOn READ airConditionerOn CONSTANT)
    Q_PROPERTY(QString temperatureText READ temperatureText CONSTANT)
    Q_PROPERTY(Sunroof sunroof READ sunroof CONSTANT)
    Q_PROPERTY(QString sunroofText READ sunroofText CONSTANT)
    Q_PROPERTY(bool trunkOpen READ trunkOpen CONSTANT)
    Q_PROPERTY(bool hoodOpen READ hoodOpen CONSTANT)
    Q_PROPERTY(bool lightsOn READ lightsOn CONSTANT)
    Q_PROPERTY(bool isAnyWindowOpen READ isAnyWindowOpen CONSTANT)
    Q_PROPERTY(bool isAnyWindowVented READ isAnyWindowVented CONSTANT)
    Q_PROPERTY(bool isAnyWindowFullyOpen READ isAnyWindowFullyOpen CONSTANT)
    Q_PROPERTY(bool windowsClosed READ windowsClosed CONSTANT)
    Q_PROPERTY(bool isDriverSeatHeatOn READ isDriverSeatHeatOn CONSTANT)
    Q_PROPERTY(bool isPassengerSeatHeatOn READ isPassengerSeatHeatOn CONSTANT)
    Q_PROPERTY(bool isDriverSeatVentOn READ isDriverSeatVentOn CONSTANT)
    Q_PROPERTY(bool online READ online CONSTANT)
    Q_PROPERTY(QString dataTime READ dataTime CONSTANT)
    Q_PROPERTY(QString fuelLevel READ fuelLevel CONSTANT)
    Q_PROPERTY(QString range READ range CONSTANT)
    Q_PROPERTY(QString averageFuel READ averageFuel CONSTANT)
    Q_PROPERTY(QString odometer READ odometer CONSTANT)
    Q_PROPERTY(bool hasCoordinate READ hasCoordinate CONSTANT)
    Q_PROPERTY(double latitude READ latitude CONSTANT)
    Q_PROPERTY(double longitude READ longitude CONSTANT)
    Q_PROPERTY(QString statusLine READ statusLine CONSTANT)

public:
    // The sunroof's operating state: "2" closed, "1" and "8" tilted, "6" and "7" slid
    // open; Other for any other value, a missing one included.
    enum class Sunroof { Other, Closed, Tilted, SlidOpen };
    Q_ENUM(Sunroof)

    // What a window reports: "1" vented, "2" closed, "3" open, "5" closing, "6"
    // opening; Other for any other value. (Not for QML, which sees window texts
    // through the pages.)
    enum class Window { Other, Vented, Closed, Open, Closing, Opening };

    // A seat function with a level in the status; its status key names it in the
    // climate orders.
    enum class Seat { DriverHeat, PassengerHeat, DriverVent, Extra };
    Q_ENUM(Seat)

    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
        bool operator==(const Coordinate&) const = default;
    };

    // No status yet: every value "-".
    VehicleStatus();
    // The reading of one status answer.
    static VehicleStatus fromJson(const QJsonObject& status);

    bool hasData() const { return m_hasData; }

    // --- The values as received ("-" when missing or empty) ---
    QString doorLockValue() const { return m_doorLock; }
    QString engineValue() const { return m_engine; }
    QString airValue() const { return m_air; }
    QString setTemperatureValue() const { return m_setTemperature; }
    QString sunroofValue() const { return m_sunroof; }
    QString sunroofAuxValue() const { return m_sunroofAux; }
    QString trunkValue() const { return m_trunk; }
    QString hoodValue() const { return m_hood; }
    QString seatValue(Seat seat) const { return m_seats[std::size_t(seat)]; }
    const std::array<QString, 4>& doorOpenValues() const { return m_doorOpen; }
    const std::array<QString, 4>& windowValues() const { return m_windows; }
    const std::array<QString, 4>& tyrePressureValues() const { return m_tyrePressure; }
    const std::array<QString, 4>& tyreTemperatureValues() const { return m_tyreTemperature; }
    QString dataTime() const { return m_dataTime; }
    QString fuelLevel() const { return m_fuelLevel; }
    QString range() const { return m_range; }
    QString averageFuel() const { return m_averageFuel; }
    QString odometer() const { return m_odometer; }

    // --- Readings ---
    bool locked() const { return m_doorLock == u"0"; }
    bool unlocked() const { return m_doorLock == u"1"; }
    // Any engine value but "0" and "-".
    bool engineRunning() const { return m_engine != u"0" && m_engine != u"-"; }
    // The A/C value "0" means on.
    bool airConditionerOn() const { return m_air == u"0"; }
    // The set temperature when it reads as a number; 20.0 otherwise.
    double temperature() const;
    // temperature() as "%.1f".
    QString temperatureText() const;
    Sunroof sunroof() const { return sunroofOf(m_sunroof); }
    // "打开", "翘起" or "关闭" from the sunroof value; for other values the second
    // sunroof value decides: "0", "1", "255", "0xFF" closed, "12" tilted, "-" gives
    // "-", anything else open.
    QString sunroofText() const;
    bool trunkOpen() const { return m_trunk == u"1"; }
    bool hoodOpen() const { return m_hood == u"1"; }
    // The lamps and mirrors follow the door lock: unlocked lights the lamps, locked
    // folds the mirrors.
    bool lightsOn() const { return unlocked(); }
    bool mirrorsFolded() const { return locked(); }
    bool doorOpen(int wheel) const { return m_doorOpen[std::size_t(wheel)] == u"1"; }
    Window window(int wheel) const { return windowOf(m_windows[std::size_t(wheel)]); }
    // Any window vented, open, closing or opening.
    bool isAnyWindowOpen() const;
    bool isAnyWindowVented() const;
    bool isAnyWindowFullyOpen() const;
    // Every window reports "2".
    bool windowsClosed() const;
    // A seat level that reads as an integer above 0.
    bool isSeatOn(Seat seat) const;
    bool isDriverSeatHeatOn() const { return isSeatOn(Seat::DriverHeat); }
    bool isPassengerSeatHeatOn() const { return isSeatOn(Seat::PassengerHeat); }
    bool isDriverSeatVentOn() const { return isSeatOn(Seat::DriverVent); }
    bool online() const { return m_online == u"1"; }
    // The car's position in degrees, unconverted; nothing unless both values read as
    // numbers within ±90 and ±180 and are not both 0.
    std::optional<Coordinate> coordinate() const { return m_coordinate; }
    bool hasCoordinate() const { return m_coordinate.has_value(); }
    double latitude() const { return m_coordinate ? m_coordinate->latitude : 0; }
    double longitude() const { return m_coordinate ? m_coordinate->longitude : 0; }

    // The car's state in a word, as the home and location pages show it: "连接中"
    // before any status, "发动机运行中" while the engine runs, else "已驻车" when
    // locked and "已解锁" otherwise (a missing lock value included).
    QString statusLine() const;

    static Sunroof sunroofOf(const QString& value);
    static Window windowOf(const QString& value);

    bool operator==(const VehicleStatus&) const = default;

private:
    bool m_hasData = false;
    QString m_doorLock, m_engine, m_air, m_setTemperature, m_sunroof, m_sunroofAux, m_trunk, m_hood, m_online;
    std::array<QString, 4> m_seats;
    std::array<QString, 4> m_doorOpen, m_windows, m_tyrePressure, m_tyreTemperature;
    QString m_dataTime, m_fuelLevel, m_range, m_averageFuel, m_odometer;
    std::optional<Coordinate> m_coordinate;
};

// A status value as text: a non-empty string unchanged; an integer as its digits;
// another number as the shortest text that reads back as it; true and false as "1"
// and "0"; "-" for an empty string, null, undefined, a list or an object.
QString statusValueText(const QJsonValue& value);

// The status key of a seat function, as the climate orders name the seat.
QString seatStatusKey(VehicleStatus::Seat seat);

Q_DECLARE_METATYPE(VehicleStatus)
Q_DECLARE_METATYPE(VehicleStatus::Window)
