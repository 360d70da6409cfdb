#include "settings/settingspage.h"

#include "settings/settingsrows.h"
#include "settings/shortcutlist.h"

#include "appearance/appearance.h"
#include "cloud/controlpin.h"
#include "cloudcore/constants.h"
#include "preferences/settings.h"
#include "scene3d/modelstore/bytecount.h"
#include "scene3d/modelstore/modelstore.h"
#include "store/storecommands.h"
#include "widgetconfig/widgetconfig.h"
#include "widgetconfig/widgetsettings.h"

#include "keychain/keychain.h"
#include "openurl/openurl.h"

#include <QFuture>

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// What the page reads from the keychain and the app group when it is shown.
struct Stored {
    bool pinSaved = false;
    bool notifyEnabled = true;
    QStringList buttonIDs;
    QStringList dataIDs;
};

Stored readStored()
{
    Stored stored;
    stored.pinSaved = loadControlPin().has_value();
    stored.notifyEnabled = WidgetSettings::instance().notifyEnabled();
    stored.buttonIDs = WidgetButtonsConfig::load();
    stored.dataIDs = WidgetDataConfig::load();
    return stored;
}

} // namespace

SettingsPage::SettingsPage(QObject* parent) : StoreReader(parent), m_widgetDataIDs(WidgetDataConfig::defaultIDs())
{
    Settings& settings = Settings::instance();
    for (auto signal : {&Settings::plateNumberChanged, &Settings::customCarNameChanged, &Settings::bgChoiceChanged,
                        &Settings::amapKeyChanged, &Settings::poseYawChanged, &Settings::posePitchChanged})
        connect(&settings, signal, this, &SettingsPage::rowsChanged);
    for (auto signal : {&Settings::modelScaleChanged, &Settings::paintChoiceChanged, &Settings::interiorTintChanged,
                        &Settings::ambientColorChanged, &Settings::rimColorChanged, &Settings::lightCountChanged})
        connect(&settings, signal, this, &SettingsPage::tilesChanged);
    connect(&ModelStore::shared(), &ModelStore::changed, this, &SettingsPage::rowsChanged);
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::setActiveSheet(int kind)
{
    const int next = SheetKind::rawValue(static_cast<SheetKind::Kind>(kind)).isEmpty() ? -1 : kind;
    if (next == m_activeSheet)
        return;
    m_activeSheet = next;
    emit activeSheetChanged();
}

void SettingsPage::openSheetNamed(const QVariant& rawValue)
{
    if (rawValue.typeId() != QMetaType::QString)
        return;
    if (const std::optional<SheetKind::Kind> kind = SheetKind::fromRawValue(rawValue.toString()))
        setActiveSheet(*kind);
}

QString SettingsPage::activeSheetTitle() const
{
    return sheetTitle(m_activeSheet);
}

QString SettingsPage::sheetTitle(int kind)
{
    return SheetKind::title(static_cast<SheetKind::Kind>(kind));
}

QString SettingsPage::plateRowValue() const
{
    return SettingsRows::plateValue(Settings::instance().plateNumber());
}

QString SettingsPage::carNameRowValue() const
{
    return SettingsRows::carNameValue(Settings::instance().customCarName());
}

QString SettingsPage::pinRowValue() const
{
    return SettingsRows::pinValue(m_pinSaved);
}

QString SettingsPage::backgroundRowValue() const
{
    return SettingsRows::backgroundValue(Settings::instance().bgChoice());
}

QString SettingsPage::amapRowValue() const
{
    return SettingsRows::amapValue(Settings::instance().amapKey());
}

QString SettingsPage::notifyRowValue() const
{
    return SettingsRows::notifyValue(m_notifyEnabled, m_authStatus);
}

QString SettingsPage::shortcutsRowValue() const
{
    return QStringLiteral("22 个动作");
}

QString SettingsPage::widgetButtonsRowValue() const
{
    return SettingsRows::countValue(m_widgetButtonIDs.size(), QStringLiteral("个"));
}

QString SettingsPage::widgetDataRowValue() const
{
    return SettingsRows::countValue(m_widgetDataIDs.size(), QStringLiteral("项"));
}

QString SettingsPage::carPoseRowValue() const
{
    const Settings& settings = Settings::instance();
    return SettingsRows::poseValue(settings.poseYaw(), settings.posePitch());
}

QString SettingsPage::modelCacheRowValue() const
{
    const ModelStore& models = ModelStore::shared();
    return SettingsRows::modelCacheValue(models.phase(), models.progress());
}

bool SettingsPage::backgroundIsCustom() const
{
    return Settings::instance().bgChoice() == BgChoice::custom;
}

QString SettingsPage::scaleTileValue() const
{
    return SettingsRows::percentText(Settings::instance().modelScale());
}

QString SettingsPage::paintTileValue() const
{
    return title(Settings::instance().paintChoice());
}

QString SettingsPage::interiorTileValue() const
{
    return title(Settings::instance().interiorTint());
}

QString SettingsPage::ambientTileValue() const
{
    return title(Settings::instance().ambientColor());
}

QString SettingsPage::rimTileValue() const
{
    return title(Settings::instance().rimColor());
}

QString SettingsPage::lightTileValue() const
{
    return QString::number(Settings::instance().lightCount()) + QStringLiteral(" 盏");
}

void SettingsPage::cycleLightCount()
{
    Settings& settings = Settings::instance();
    settings.setLightCount(SettingsRows::nextLightCount(settings.lightCount()));
}

QString SettingsPage::modelTitle() const
{
    return displayName(CarModelKind::Solvane8);
}

int SettingsPage::modelPhase() const
{
    return int(ModelStore::shared().phase());
}

double SettingsPage::modelProgress() const
{
    return ModelStore::shared().progress();
}

QString SettingsPage::modelPhaseText() const
{
    const ModelStore& models = ModelStore::shared();
    return SettingsRows::modelPhaseText(models.phase(), models.progress(), models.message(),
                                        byteCountText(ModelStore::fileByteCount()));
}

void SettingsPage::startModelDownload()
{
    ModelStore::shared().start();
}

void SettingsPage::deleteModel()
{
    ModelStore::shared().deleteModel();
}

QString SettingsPage::creditSummary() const
{
    return constants::modelCreditSummary();
}

QString SettingsPage::creditIntro() const
{
    return constants::modelCreditIntro();
}

QString SettingsPage::creditTitle() const
{
    return constants::modelCreditTitle();
}

QString SettingsPage::creditAuthor() const
{
    return constants::modelCreditAuthor();
}

QString SettingsPage::creditSourceText() const
{
    return constants::modelCreditSourceText();
}

QString SettingsPage::creditSourceURL() const
{
    return constants::modelCreditSourceURL();
}

QString SettingsPage::creditLicenseName() const
{
    return constants::modelCreditLicenseName();
}

QString SettingsPage::creditLicenseURL() const
{
    return constants::modelCreditLicenseURL();
}

QString SettingsPage::creditChanges() const
{
    return constants::modelCreditChanges();
}

namespace {

template <typename E>
QVariantList swatchesOf(const QList<E>& cases)
{
    QVariantList list;
    for (E choice : cases) {
        const RgbColor color = swatchColor(choice);
        list.append(QVariantMap{{QStringLiteral("index"), int(choice)},
                                {QStringLiteral("title"), title(choice)},
                                {QStringLiteral("color"), color.toQColor()},
                                {QStringLiteral("darkCheck"), checkmarkIsDark(color)}});
    }
    return list;
}

} // namespace

QVariantList SettingsPage::swatches(int kind)
{
    switch (kind) {
    case SheetKind::Paint:
        return swatchesOf(allCases<PaintChoice>());
    case SheetKind::Interior:
        return swatchesOf(allCases<InteriorTint>());
    case SheetKind::Ambient:
        return swatchesOf(allCases<AmbientColor>());
    case SheetKind::Rim:
        return swatchesOf(allCases<RimColor>());
    case SheetKind::Background:
        return swatchesOf(bgPresets());
    default:
        return {};
    }
}

double SettingsPage::scaleAt(double fraction)
{
    constexpr double from = 0.85;
    constexpr double step = 0.05;
    constexpr int steps = 8; // to 1.25
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 1.0;
    // Whole hundredths, so that the stored value reads back exactly as shown.
    return std::round((from + std::round(clamped * steps) * step) * 100.0) / 100.0;
}

QColor SettingsPage::customColorOf(const QString& hex)
{
    return colorFromHex(hex).value_or(RgbColor::fromRgb24(0xFFFFFF)).toQColor();
}

void SettingsPage::acceptCustomColor(const QColor& color)
{
    Settings& settings = Settings::instance();
    if (settings.setBgCustomHex(hexString(RgbColor::fromQColor(color))))
        settings.setBgChoice(BgChoice::custom);
}

void SettingsPage::openLink(const QString& address)
{
    const QUrl url(address);
    if (url.isValid() && !url.isEmpty())
        openUrlOutside(url);
}

QString SettingsPage::pinStandingNote()
{
    return QStringLiteral("只存在本机的系统钥匙串里，仅在验证时加密发往云端；密码若改过，App 或快捷指令验证被拒时会自动"
                          "清除预存并让你重新输入");
}

QString SettingsPage::pinFormatNote()
{
    return QStringLiteral("密码须为 4–8 位数字");
}

void SettingsPage::setPinInput(const QString& text)
{
    if (text == m_pinInput)
        return;
    m_pinInput = text;
    emit pinInputChanged();
}

void SettingsPage::setPinNote(const QString& note)
{
    if (note == m_pinNote)
        return;
    m_pinNote = note;
    emit pinNoteChanged();
}

void SettingsPage::setPinBusy(bool busy)
{
    if (busy == m_pinBusy)
        return;
    m_pinBusy = busy;
    emit pinBusyChanged();
}

void SettingsPage::savePin()
{
    if (m_pinBusy)
        return;
    if (!isWellFormedPin(m_pinInput)) {
        setPinNote(pinFormatNote());
        return;
    }
    setPinBusy(true);
    const QString pin = m_pinInput;
    Keychain::runInOrder([pin] { return saveControlPin(pin); }).then(this, [this](bool saved) {
        setPinBusy(false);
        if (saved) {
            setPinInput(QString());
            setPinSaved(true);
            setPinNote(QStringLiteral("已保存。下次上锁/解锁会自动验证，不再弹输入框"));
        } else {
            setPinNote(QStringLiteral("保存失败：无法写入系统钥匙串"));
        }
    });
}

void SettingsPage::clearPin()
{
    if (m_pinBusy)
        return;
    setPinBusy(true);
    Keychain::runInOrder(&deleteControlPin).then(this, [this](bool removed) {
        setPinBusy(false);
        if (removed) {
            setPinSaved(false);
            setPinInput(QString());
            setPinNote(QStringLiteral("已清除预存密码，下次执行车控时需手动输入"));
        } else {
            setPinNote(QStringLiteral("清除失败：无法写入系统钥匙串"));
        }
    });
}

QString SettingsPage::permissionText() const
{
    return SettingsRows::permissionText(m_authStatus);
}

QString SettingsPage::permissionAction() const
{
    switch (m_authStatus) {
    case NotificationPermission::NotDetermined:
        return QStringLiteral("开启");
    case NotificationPermission::Denied:
        return canOpenNotificationSettings() ? QStringLiteral("去设置开启") : QString();
    case NotificationPermission::Authorized:
        break;
    }
    return {};
}

void SettingsPage::setNotifyEnabled(bool on)
{
    setNotifyEnabledState(on);
    Keychain::runInOrder([on] { return WidgetSettings::instance().setNotifyEnabled(on); })
        .then(this, [this](bool saved) { afterSave(saved); });
}

void SettingsPage::afterSave(bool saved)
{
    if (saved)
        return;
    // The page shows again what the file kept, and the owner is told.
    takeStored();
    Settings::instance().reportUnsaved();
}

void SettingsPage::permissionButton()
{
    switch (m_authStatus) {
    case NotificationPermission::NotDetermined:
        NotificationPermission::requestIfUndetermined();
        refreshAuthStatus();
        break;
    case NotificationPermission::Denied:
        openNotificationSettings();
        break;
    case NotificationPermission::Authorized:
        break;
    }
}

QVariantList SettingsPage::catalogue(int kind)
{
    const QList<WidgetCatalogueItem>& items =
        kind == SheetKind::WidgetData ? WidgetDataConfig::all() : WidgetButtonsConfig::all();
    QVariantList list;
    for (const WidgetCatalogueItem& item : items)
        list.append(QVariantMap{
            {QStringLiteral("id"), item.id}, {QStringLiteral("name"), item.name}, {QStringLiteral("icon"), item.icon}});
    return list;
}

namespace {

QStringList toggled(QStringList ids, const QString& id)
{
    const qsizetype at = ids.indexOf(id);
    if (at >= 0)
        ids.removeAt(at);
    else
        ids.append(id);
    return ids;
}

} // namespace

void SettingsPage::toggleWidgetButton(const QString& id)
{
    commitWidgetButtons(toggled(m_widgetButtonIDs, id));
}

void SettingsPage::toggleWidgetData(const QString& id)
{
    commitWidgetData(toggled(m_widgetDataIDs, id));
}

void SettingsPage::commitWidgetButtons(const QStringList& ids)
{
    setWidgetButtonIDsState(ids);
    Keychain::runInOrder([ids] { return WidgetButtonsConfig::save(ids); }).then(this, [this](bool saved) {
        afterSave(saved);
    });
}

void SettingsPage::commitWidgetData(const QStringList& ids)
{
    setWidgetDataIDsState(ids);
    Keychain::runInOrder([ids] { return WidgetDataConfig::save(ids); }).then(this, [this](bool saved) {
        afterSave(saved);
    });
}

QVariantList SettingsPage::shortcutCards()
{
    QVariantList cards;
    for (const ShortcutDisplayItem& item : shortcutDisplayItems())
        cards.append(QVariantMap{{QStringLiteral("id"), item.id},
                                 {QStringLiteral("name"), item.name},
                                 {QStringLiteral("icon"), item.icon},
                                 {QStringLiteral("pending"), item.pending}});
    return cards;
}

void SettingsPage::storeSwitched(AppStore* previous, AppStore* next)
{
    if (previous)
        disconnect(previous, &AppStore::sessionChanged, this, &SettingsPage::sessionTextsChanged);
    if (next)
        connect(next, &AppStore::sessionChanged, this, &SettingsPage::sessionTextsChanged);
    emit sessionTextsChanged();
}

QString SettingsPage::platePlaceholder() const
{
    return store() && store()->hasSession() ? store()->plate() : QStringLiteral("鲁Q·3NK47");
}

QString SettingsPage::carNamePlaceholder() const
{
    return store() && store()->hasSession() ? store()->carName() : QStringLiteral("瑟梵8高能版2.0T");
}

QString SettingsPage::carNameNote() const
{
    const QString current = store() && store()->hasSession() ? store()->carName() : QStringLiteral("—");
    return QStringLiteral("自定义后，首页、详情页与桌面小组件都显示这个名字；留空则恢复车辆真实车名（当前：") + current
        + QStringLiteral("）");
}

QString SettingsPage::amapConsoleURL() const
{
    return constants::amapKeyConsoleURL();
}

QString SettingsPage::amapConsoleText() const
{
    const QUrl url(amapConsoleURL());
    return url.isValid() ? url.toString(QUrl::RemoveScheme).mid(2) : QString();
}

void SettingsPage::loadOnAppear()
{
    takeStored();
    // The permission is asked for after the call returns, as a task of its own.
    QTimer::singleShot(0, this, &SettingsPage::refreshAuthStatus);
}

void SettingsPage::takeStored()
{
    Keychain::runInOrder(&readStored).then(this, [this](const Stored& stored) {
        setPinSaved(stored.pinSaved);
        setNotifyEnabledState(stored.notifyEnabled);
        setWidgetButtonIDsState(stored.buttonIDs);
        setWidgetDataIDsState(stored.dataIDs);
        if (!m_loaded) {
            m_loaded = true;
            emit loadedChanged();
        }
    });
}

void SettingsPage::refreshAuthStatus()
{
    const NotificationPermission::Status status = NotificationPermission::status();
    if (status == m_authStatus)
        return;
    m_authStatus = status;
    emit authStatusChanged();
    emit rowsChanged();
}

void SettingsPage::setPinSaved(bool saved)
{
    if (saved == m_pinSaved)
        return;
    m_pinSaved = saved;
    emit pinSavedChanged();
    emit rowsChanged();
}

void SettingsPage::setNotifyEnabledState(bool on)
{
    if (on == m_notifyEnabled)
        return;
    m_notifyEnabled = on;
    emit notifyEnabledChanged();
    emit rowsChanged();
}

void SettingsPage::setWidgetButtonIDsState(const QStringList& ids)
{
    if (ids == m_widgetButtonIDs)
        return;
    m_widgetButtonIDs = ids;
    emit widgetButtonIDsChanged();
    emit rowsChanged();
}

void SettingsPage::setWidgetDataIDsState(const QStringList& ids)
{
    if (ids == m_widgetDataIDs)
        return;
    m_widgetDataIDs = ids;
    emit widgetDataIDsChanged();
    emit rowsChanged();
}
