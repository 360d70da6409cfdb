#pragma once

#include "preferences/choices.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class Defaults;

// The owner's settings: every "app.*" value the app keeps, one typed property each,
// over the standard defaults (Defaults::standard()). A property reads its stored
// value when that is of its kind, and its default otherwise (absent, another type, a
// choice text that names no case, a number that is not finite or does not fit);
// reading never writes. Defaults are written only when the owner changes a value.
//
// Each property has a change signal of its own, emitted only when what the property
// reads changes: after a write of this process, or when another process changed the
// file. Writes answer whether they took; one that did not (a full disk) leaves the
// property as it was and emits writeFailed() with the text the owner is shown.
//
// Reading is safe from any thread and always sees the file as it is. The signals
// come on the main thread. QML reaches the one instance as the singleton `Settings`
// of Tovren.Core.
//
// A value is its property here (with its reader, writer and change signal) and its
// row in settings.cpp's table (key, kind, default), matched by the property's name.
class Settings : public QObject {
    Q_OBJECT

    // Appearance and the app's background.
    Q_PROPERTY(Choice::BgChoice bgChoice READ bgChoice WRITE setBgChoice NOTIFY bgChoiceChanged)
    Q_PROPERTY(QString bgCustomHex READ bgCustomHex WRITE setBgCustomHex NOTIFY bgCustomHexChanged)
    Q_PROPERTY(Choice::PaintChoice paintChoice READ paintChoice WRITE setPaintChoice NOTIFY paintChoiceChanged)
    Q_PROPERTY(QString plateNumber READ plateNumber WRITE setPlateNumber NOTIFY plateNumberChanged)
    Q_PROPERTY(double modelScale READ modelScale WRITE setModelScale NOTIFY modelScaleChanged)
    Q_PROPERTY(Choice::InteriorTint interiorTint READ interiorTint WRITE setInteriorTint NOTIFY interiorTintChanged)
    Q_PROPERTY(Choice::AmbientColor ambientColor READ ambientColor WRITE setAmbientColor NOTIFY ambientColorChanged)
    Q_PROPERTY(Choice::RimColor rimColor READ rimColor WRITE setRimColor NOTIFY rimColorChanged)
    Q_PROPERTY(Choice::CaliperColor caliperColor READ caliperColor WRITE setCaliperColor NOTIFY caliperColorChanged)
    Q_PROPERTY(int lightCount READ lightCount WRITE setLightCount NOTIFY lightCountChanged)
    // The owner's own key of the reverse-geocoding service.
    Q_PROPERTY(QString amapKey READ amapKey WRITE setAmapKey NOTIFY amapKeyChanged)
    Q_PROPERTY(QString customCarName READ customCarName WRITE setCustomCarName NOTIFY customCarNameChanged)
    Q_PROPERTY(bool controlConfirm READ controlConfirm WRITE setControlConfirm NOTIFY controlConfirmChanged)
    // The widget car picture's pose, in degrees.
    Q_PROPERTY(double poseYaw READ poseYaw WRITE setPoseYaw NOTIFY poseYawChanged)
    Q_PROPERTY(double posePitch READ posePitch WRITE setPosePitch NOTIFY posePitchChanged)
    // The home page's tile ids in the owner's order, as stored (stored joined by ",";
    // empty: the default order).
    Q_PROPERTY(
        QStringList controlTileOrder READ controlTileOrder WRITE setControlTileOrder NOTIFY controlTileOrderChanged)
    Q_PROPERTY(bool demoFollowReal READ demoFollowReal WRITE setDemoFollowReal NOTIFY demoFollowRealChanged)
    // The province of the fuel prices, and the last prices read (JSON text; empty: none).
    Q_PROPERTY(QString oilProvince READ oilProvince WRITE setOilProvince NOTIFY oilProvinceChanged)
    Q_PROPERTY(QString oilCache READ oilCache WRITE setOilCache NOTIFY oilCacheChanged)
    Q_PROPERTY(QString driverName READ driverName WRITE setDriverName NOTIFY driverNameChanged)
    // Whether the app has asked for notification permission.
    Q_PROPERTY(
        bool notificationsAsked READ notificationsAsked WRITE setNotificationsAsked NOTIFY notificationsAskedChanged)

public:
    // The process's settings. Follows Defaults::setLocations().
    static Settings& instance();
    ~Settings() override;

    // The text a failed write shows.
    static QString writeFailedText();
    // Tells the owner, as a failed write of these settings does (writeFailed()), that
    // another setting of theirs was not saved (one the app group keeps, say).
    void reportUnsaved();
    // The keys, in the order of the properties above, and the key of one property
    // (empty for a name that is none). For tests that store values by hand.
    static QStringList storedKeys();
    static QString storedKey(QByteArrayView property);

    BgChoice bgChoice() const;
    bool setBgChoice(BgChoice value);
    QString bgCustomHex() const;
    bool setBgCustomHex(const QString& value);
    PaintChoice paintChoice() const;
    bool setPaintChoice(PaintChoice value);
    QString plateNumber() const;
    bool setPlateNumber(const QString& value);
    double modelScale() const;
    bool setModelScale(double value);
    InteriorTint interiorTint() const;
    bool setInteriorTint(InteriorTint value);
    AmbientColor ambientColor() const;
    bool setAmbientColor(AmbientColor value);
    RimColor rimColor() const;
    bool setRimColor(RimColor value);
    CaliperColor caliperColor() const;
    bool setCaliperColor(CaliperColor value);
    int lightCount() const;
    bool setLightCount(int value);
    QString amapKey() const;
    bool setAmapKey(const QString& value);
    QString customCarName() const;
    bool setCustomCarName(const QString& value);
    bool controlConfirm() const;
    bool setControlConfirm(bool value);
    double poseYaw() const;
    bool setPoseYaw(double value);
    double posePitch() const;
    bool setPosePitch(double value);
    QStringList controlTileOrder() const;
    bool setControlTileOrder(const QStringList& value);
    bool demoFollowReal() const;
    bool setDemoFollowReal(bool value);
    QString oilProvince() const;
    bool setOilProvince(const QString& value);
    QString oilCache() const;
    bool setOilCache(const QString& value);
    QString driverName() const;
    bool setDriverName(const QString& value);
    bool notificationsAsked() const;
    bool setNotificationsAsked(bool value);

signals:
    void bgChoiceChanged();
    void bgCustomHexChanged();
    void paintChoiceChanged();
    void plateNumberChanged();
    void modelScaleChanged();
    void interiorTintChanged();
    void ambientColorChanged();
    void rimColorChanged();
    void caliperColorChanged();
    void lightCountChanged();
    void amapKeyChanged();
    void customCarNameChanged();
    void controlConfirmChanged();
    void poseYawChanged();
    void posePitchChanged();
    void controlTileOrderChanged();
    void demoFollowRealChanged();
    void oilProvinceChanged();
    void oilCacheChanged();
    void driverNameChanged();
    void notificationsAskedChanged();

    // A write did not take; `message` is for the owner.
    void writeFailed(const QString& message);

private:
    Settings();

    // What one property reads now, in its stored form (a text for a choice).
    QVariant read(int entry) const;
    bool write(int entry, const QVariant& stored);
    void follow();
    void onStoreChanged(const QString& key);
    void compare(int entry);

    Defaults* m_followed = nullptr;
    QList<QVariant> m_seen; // what each property read when last compared
};
