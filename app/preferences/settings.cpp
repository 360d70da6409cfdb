#include "preferences/settings.h"

#include "defaults/defaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

enum class Kind { Boolean, Integer, Double, Text, List, Choice };

// One stored value: its property, key, kind, the stored form of its default, and
// for a choice the test of a case name.
struct Entry {
    const char* property;
    const char* key;
    Kind kind;
    QVariant fallback;
    void (Settings::*changed)();
    bool (*isCase)(QStringView) = nullptr;
};

template <typename E>
bool namesCase(QStringView text)
{
    return fromRawValue<E>(text).has_value();
}

template <typename E>
Entry choice(const char* property, const char* key, E fallback, void (Settings::*changed)())
{
    return {property, key, Kind::Choice, rawValue(fallback), changed, &namesCase<E>};
}

// In the order of the properties.
enum Index {
    kBgChoice,
    kBgCustomHex,
    kPaintChoice,
    kPlateNumber,
    kModelScale,
    kInteriorTint,
    kAmbientColor,
    kRimColor,
    kCaliperColor,
    kLightCount,
    kAmapKey,
    kCustomCarName,
    kControlConfirm,
    kPoseYaw,
    kPosePitch,
    kControlTileOrder,
    kDemoFollowReal,
    kOilProvince,
    kOilCache,
    kDriverName,
    kNotificationsAsked,
};

const QList<Entry>& entries()
{
    static const QList<Entry> table{
        choice("bgChoice", "app.bgChoice", BgChoice::graphite, &Settings::bgChoiceChanged),
        {"bgCustomHex", "app.bgCustomHex", Kind::Text, QStringLiteral("#8FB8DD"), &Settings::bgCustomHexChanged},
        choice("paintChoice", "app.paintChoice", PaintChoice::silver, &Settings::paintChoiceChanged),
        {"plateNumber", "app.plateNumber", Kind::Text, QString(), &Settings::plateNumberChanged},
        {"modelScale", "app.modelScale", Kind::Double, 1.25, &Settings::modelScaleChanged},
        choice("interiorTint", "app.interiorTint", InteriorTint::original, &Settings::interiorTintChanged),
        choice("ambientColor", "app.ambientColor", AmbientColor::off, &Settings::ambientColorChanged),
        choice("rimColor", "app.rimColor", RimColor::silver, &Settings::rimColorChanged),
        choice("caliperColor", "app.caliperColor", CaliperColor::original, &Settings::caliperColorChanged),
        {"lightCount", "app.lightCount", Kind::Integer, 3, &Settings::lightCountChanged},
        {"amapKey", "app.amapKey", Kind::Text, QString(), &Settings::amapKeyChanged},
        {"customCarName", "app.customCarName", Kind::Text, QString(), &Settings::customCarNameChanged},
        {"controlConfirm", "app.controlConfirm", Kind::Boolean, false, &Settings::controlConfirmChanged},
        {"poseYaw", "app.widgetPoseYaw", Kind::Double, 0.0, &Settings::poseYawChanged},
        {"posePitch", "app.widgetPosePitch", Kind::Double, 0.0, &Settings::posePitchChanged},
        {"controlTileOrder", "app.controlTileOrder", Kind::List, QStringList(), &Settings::controlTileOrderChanged},
        {"demoFollowReal", "app.demoFollowReal", Kind::Boolean, false, &Settings::demoFollowRealChanged},
        {"oilProvince", "app.oilProvince", Kind::Text, QStringLiteral("江苏"), &Settings::oilProvinceChanged},
        {"oilCache", "app.oilCache.v1", Kind::Text, QString(), &Settings::oilCacheChanged},
        {"driverName", "app.driverName", Kind::Text, QString(), &Settings::driverNameChanged},
        {"notificationsAsked", "app.notificationsAsked", Kind::Boolean, false, &Settings::notificationsAskedChanged},
    };
    return table;
}

// The stored value read as its entry's kind; invalid when it is not one.
QVariant readAs(const Entry& entry, const QVariant& stored)
{
    switch (entry.kind) {
    case Kind::Boolean:
        if (stored.typeId() == QMetaType::Bool)
            return stored;
        break;
    case Kind::Integer:
        if (stored.typeId() == QMetaType::LongLong) {
            const qint64 value = stored.toLongLong();
            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                return int(value);
        }
        break;
    case Kind::Double:
        if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Double) {
            const double value = stored.toDouble();
            if (std::isfinite(value))
                return value;
        }
        break;
    case Kind::Text:
        if (stored.typeId() == QMetaType::QString)
            return stored;
        break;
    case Kind::List:
        if (stored.typeId() == QMetaType::QString)
            return stored.toString().split(u',', Qt::SkipEmptyParts);
        break;
    case Kind::Choice:
        if (stored.typeId() == QMetaType::QString && entry.isCase(stored.toString()))
            return stored;
        break;
    }
    return {};
}

template <typename E>
E caseOf(const QVariant& text)
{
    return fromRawValue<E>(text.toString()).value_or(E{});
}

} // namespace

Settings& Settings::instance()
{
    static Settings* const settings = new Settings;
    return *settings;
}

Settings::Settings()
{
    for (int i = 0; i < entries().size(); ++i)
        m_seen.append(read(i));
    // Lives where the change notices are handled, whoever asked first.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread()) {
        moveToThread(app->thread());
        QMetaObject::invokeMethod(this, &Settings::follow, Qt::QueuedConnection);
    } else {
        follow();
    }
}

Settings::~Settings() = default;

QString Settings::writeFailedText()
{
    return QStringLiteral("设置未能保存，请检查存储空间后重试");
}

void Settings::reportUnsaved()
{
    emit writeFailed(writeFailedText());
}

QStringList Settings::storedKeys()
{
    QStringList keys;
    for (const Entry& entry : entries())
        keys.append(QString::fromLatin1(entry.key));
    return keys;
}

QString Settings::storedKey(QByteArrayView property)
{
    for (const Entry& entry : entries())
        if (property == entry.property)
            return QString::fromLatin1(entry.key);
    return {};
}

QVariant Settings::read(int index) const
{
    const Entry& entry = entries().at(index);
    const QVariant value = readAs(entry, Defaults::standard().value(QString::fromLatin1(entry.key)));
    return value.isValid() ? value : entry.fallback;
}

bool Settings::write(int index, const QVariant& stored)
{
    const Entry& entry = entries().at(index);
    if (Defaults::standard().setValue(QString::fromLatin1(entry.key), stored))
        return true;
    emit writeFailed(writeFailedText());
    return false;
}

// Follows the change notices of the standard defaults; once they are replaced
// (Defaults::setLocations), of the new ones, comparing every value afresh.
void Settings::follow()
{
    Defaults* store = &Defaults::standard();
    if (store == m_followed)
        return;
    m_followed = store;
    connect(store, &Defaults::changed, this, &Settings::onStoreChanged);
    connect(store, &QObject::destroyed, this, [this] {
        m_followed = nullptr;
        QMetaObject::invokeMethod(this, &Settings::follow, Qt::QueuedConnection);
    });
    onStoreChanged(QString());
}

void Settings::onStoreChanged(const QString& key)
{
    // An empty key: another process changed the file; anything may have changed.
    for (int i = 0; i < entries().size(); ++i)
        if (key.isEmpty() || key == QLatin1String(entries().at(i).key))
            compare(i);
}

void Settings::compare(int index)
{
    QVariant now = read(index);
    if (now == m_seen.at(index))
        return;
    m_seen[index] = std::move(now);
    emit(this->*entries().at(index).changed)();
}

// --- The properties ---

BgChoice Settings::bgChoice() const
{
    return caseOf<BgChoice>(read(kBgChoice));
}
bool Settings::setBgChoice(BgChoice value)
{
    return write(kBgChoice, rawValue(value));
}

QString Settings::bgCustomHex() const
{
    return read(kBgCustomHex).toString();
}
bool Settings::setBgCustomHex(const QString& value)
{
    return write(kBgCustomHex, value);
}

PaintChoice Settings::paintChoice() const
{
    return caseOf<PaintChoice>(read(kPaintChoice));
}
bool Settings::setPaintChoice(PaintChoice value)
{
    return write(kPaintChoice, rawValue(value));
}

QString Settings::plateNumber() const
{
    return read(kPlateNumber).toString();
}
bool Settings::setPlateNumber(const QString& value)
{
    return write(kPlateNumber, value);
}

double Settings::modelScale() const
{
    return read(kModelScale).toDouble();
}
bool Settings::setModelScale(double value)
{
    return std::isfinite(value) && write(kModelScale, value);
}

InteriorTint Settings::interiorTint() const
{
    return caseOf<InteriorTint>(read(kInteriorTint));
}
bool Settings::setInteriorTint(InteriorTint value)
{
    return write(kInteriorTint, rawValue(value));
}

AmbientColor Settings::ambientColor() const
{
    return caseOf<AmbientColor>(read(kAmbientColor));
}
bool Settings::setAmbientColor(AmbientColor value)
{
    return write(kAmbientColor, rawValue(value));
}

RimColor Settings::rimColor() const
{
    return caseOf<RimColor>(read(kRimColor));
}
bool Settings::setRimColor(RimColor value)
{
    return write(kRimColor, rawValue(value));
}

CaliperColor Settings::caliperColor() const
{
    return caseOf<CaliperColor>(read(kCaliperColor));
}
bool Settings::setCaliperColor(CaliperColor value)
{
    return write(kCaliperColor, rawValue(value));
}

int Settings::lightCount() const
{
    return read(kLightCount).toInt();
}
bool Settings::setLightCount(int value)
{
    return write(kLightCount, qint64(value));
}

QString Settings::amapKey() const
{
    return read(kAmapKey).toString();
}
bool Settings::setAmapKey(const QString& value)
{
    return write(kAmapKey, value);
}

QString Settings::customCarName() const
{
    return read(kCustomCarName).toString();
}
bool Settings::setCustomCarName(const QString& value)
{
    return write(kCustomCarName, value);
}

bool Settings::controlConfirm() const
{
    return read(kControlConfirm).toBool();
}
bool Settings::setControlConfirm(bool value)
{
    return write(kControlConfirm, value);
}

double Settings::poseYaw() const
{
    return read(kPoseYaw).toDouble();
}
bool Settings::setPoseYaw(double value)
{
    return std::isfinite(value) && write(kPoseYaw, value);
}

double Settings::posePitch() const
{
    return read(kPosePitch).toDouble();
}
bool Settings::setPosePitch(double value)
{
    return std::isfinite(value) && write(kPosePitch, value);
}

QStringList Settings::controlTileOrder() const
{
    return read(kControlTileOrder).toStringList();
}
bool Settings::setControlTileOrder(const QStringList& value)
{
    // Ids are joined by ","; one holding a "," or empty could not be read back.
    for (const QString& id : value)
        if (id.isEmpty() || id.contains(u','))
            return false;
    return write(kControlTileOrder, value.join(u','));
}

bool Settings::demoFollowReal() const
{
    return read(kDemoFollowReal).toBool();
}
bool Settings::setDemoFollowReal(bool value)
{
    return write(kDemoFollowReal, value);
}

QString Settings::oilProvince() const
{
    return read(kOilProvince).toString();
}
bool Settings::setOilProvince(const QString& value)
{
    return write(kOilProvince, value);
}

QString Settings::oilCache() const
{
    return read(kOilCache).toString();
}
bool Settings::setOilCache(const QString& value)
{
    return write(kOilCache, value);
}

QString Settings::driverName() const
{
    return read(kDriverName).toString();
}
bool Settings::setDriverName(const QString& value)
{
    return write(kDriverName, value);
}

bool Settings::notificationsAsked() const
{
    return read(kNotificationsAsked).toBool();
}
bool Settings::setNotificationsAsked(bool value)
{
    return write(kNotificationsAsked, value);
}
