/*
 * Gathers what the settings page shows from the settings, the model store and the five sheet
 * families it creates. Row and tile values are worked out on each read, and the constructor ties
 * every source's change signal to one signal for the rows or one for the tiles. The open sheet
 * runs in a loop through the navigator: a request changes its entries, and followNavigator() then
 * takes over the result. Loading is started on each showing and counted until its answers are in.
 */
#include "settings/settingspage.h"

#include "settings/settingsrows.h"
#include "settings/sheetkind.h"

#include "appearance/appearance.h"
#include "preferences/settings.h"
#include "scene3d/modelstore/modelstore.h"

#include <QTimer>

#include <QCoroTask>

// The sheet families are children of the page, which deletes them with itself, so their plain
// pointers hold for the page's whole life.
SettingsPage::SettingsPage(QObject* parent)
    : StoreReader(parent), m_appearance(new AppearanceSheets(this)), m_credentials(new CredentialSheets(this)),
      m_model(new ModelSheets(this)), m_widgetLists(new WidgetListSheets(this)),
      m_notifications(new NotificationSheet(this))
{
    Settings& settings = Settings::instance();
    for (auto signal : {&Settings::plateNumberChanged, &Settings::customCarNameChanged, &Settings::bgChoiceChanged,
                        &Settings::amapKeyChanged, &Settings::poseYawChanged, &Settings::posePitchChanged})
        connect(&settings, signal, this, &SettingsPage::rowsChanged);
    // These settings feed the tiles, so a change of them leaves the rows' bindings alone.
    for (auto signal : {&Settings::modelScaleChanged, &Settings::paintChoiceChanged, &Settings::interiorTintChanged,
                        &Settings::ambientColorChanged, &Settings::rimColorChanged, &Settings::lightCountChanged})
        connect(&settings, signal, this, &SettingsPage::tilesChanged);
    connect(&ModelStore::shared(), &ModelStore::changed, this, &SettingsPage::rowsChanged);
    // Values changed in a sheet show in the rows behind it at once.
    connect(m_credentials, &CredentialSheets::pinSavedChanged, this, &SettingsPage::rowsChanged);
    connect(m_notifications, &NotificationSheet::notifyEnabledChanged, this, &SettingsPage::rowsChanged);
    connect(m_notifications, &NotificationSheet::authStatusChanged, this, &SettingsPage::rowsChanged);
    connect(m_widgetLists, &WidgetListSheets::widgetButtonIDsChanged, this, &SettingsPage::rowsChanged);
    connect(m_widgetLists, &WidgetListSheets::widgetDataIDsChanged, this, &SettingsPage::rowsChanged);
    // Goes the same way as a tapped row, so the navigator's entry and the sheet shown stay in
    // agreement.
    connect(m_model, &ModelSheets::licenseRequested, this, [this] { setActiveSheet(SheetKind::License); });
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::setNavigator(ShellNavigator* navigator)
{
    if (!ShellNavigator::hand(m_navigator, navigator, &ShellNavigator::entriesChanged, this,
                              &SettingsPage::followNavigator))
        return;
    emit navigatorChanged();
    // What the new navigator already shows is taken at once, without waiting for its next change
    // of entries.
    followNavigator();
}

void SettingsPage::followNavigator()
{
    // No navigator, or one that is gone, counts as not shown. The member is set before the signal,
    // so listeners read the new value.
    if (const bool pageShown = m_navigator && m_navigator->page() == ShellPage::Settings; pageShown != m_shown) {
        m_shown = pageShown;
        emit shownChanged();
    }
    const QVariant opened = m_navigator ? m_navigator->opened(ShellPage::Settings) : QVariant();
    std::optional<SheetKind::Kind> kind;
    // Only a text can name a sheet; an entry of another type, or a text that is no kind, counts as
    // none and gives -1.
    if (opened.typeId() == QMetaType::QString)
        kind = SheetKind::fromRawValue(opened.toString());
    const int shown = kind ? int(*kind) : -1;
    // Entries can change without changing this page's sheet, and bindings should not run again for
    // that.
    if (shown == m_shownSheet)
        return;
    m_shownSheet = shown;
    emit activeSheetChanged();
}

void SettingsPage::setActiveSheet(int kind)
{
    // A request that comes while another page shows is dropped, so it cannot open or close
    // anything there.
    if (!m_navigator || m_navigator->page() != ShellPage::Settings)
        return;
    // The shown sheet is not set here: it changes only when followNavigator() reads it back, so a
    // request the navigator does not carry out leaves it as it was.
    const QString rawValue = SheetKind::rawValue(static_cast<SheetKind::Kind>(kind));
    if (rawValue.isEmpty())
        m_navigator->closeOpened();
    else
        m_navigator->openOver(ShellPage::Settings, rawValue);
}

QString SettingsPage::activeSheetTitle() const
{
    return sheetTitle(m_shownSheet);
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
    // Read from the credentials family rather than from the store, so the row and the PIN sheet
    // give the same answer.
    return SettingsRows::pinValue(m_credentials->pinSaved());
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
    // The text depends on both the switch and the permission, which is why a change of either
    // refreshes the rows.
    return SettingsRows::notifyValue(m_notifications->notifyEnabled(), m_notifications->authStatus());
}

QString SettingsPage::shortcutsRowValue() const
{
    return QStringLiteral("22 个动作");
}

QString SettingsPage::widgetButtonsRowValue() const
{
    return SettingsRows::countValue(m_widgetLists->widgetButtonIDs().size(), QStringLiteral("个"));
}

QString SettingsPage::widgetDataRowValue() const
{
    return SettingsRows::countValue(m_widgetLists->widgetDataIDs().size(), QStringLiteral("项"));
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
    // No signal is sent here: the settings' own change signal reaches the tiles through the
    // constructor's connection.
    settings.setLightCount(SettingsRows::nextLightCount(settings.lightCount()));
}

void SettingsPage::storeSwitched(AppStore* previous, AppStore* next)
{
    Q_UNUSED(previous);
    // Of the families, only the credentials get the store from here.
    m_credentials->setStore(next);
}

void SettingsPage::loadOnAppear()
{
    // The keychain answers in the order asked.
    m_loadsWaiting += 3;
    // The count was raised before the first load starts, since a load that answers at once would
    // otherwise bring it to zero too early. It is added to, not set: shown twice before any
    // answer, the page waits for 3 + 3 = 6.
    QCoro::connect(m_credentials->load(), this, &SettingsPage::loadAnswered);
    QCoro::connect(m_notifications->load(), this, &SettingsPage::loadAnswered);
    QCoro::connect(m_widgetLists->load(), this, &SettingsPage::loadAnswered);
    // The permission is asked for after the call returns, as a task of its own.
    QTimer::singleShot(0, this, &SettingsPage::refreshAuthStatus);
}

void SettingsPage::loadAnswered()
{
    // The count goes down on every answer, also once the page is loaded, so that later showings
    // start from a true count. The first time it reaches zero sets the flag, which is never taken
    // back.
    if (--m_loadsWaiting > 0 || m_loaded)
        return;
    m_loaded = true;
    emit loadedChanged();
}

void SettingsPage::refreshAuthStatus()
{
    m_notifications->refreshAuthStatus();
}
