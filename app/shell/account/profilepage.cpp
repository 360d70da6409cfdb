/*
 * Supplies the profile page's texts and actions: the owner's and car's details, the daily
 * check-in, the manual update check and logout. Account and check-in values are read from the
 * current store on each call, and signals tell QML when to read them again. An update check ends
 * either in a toast, which clears itself after a while, or in the update sheet. The sheet's
 * content in m_sheet and its navigation entry must open and close together, whichever side starts
 * the change.
 */
#include "shell/account/profilepage.h"

#include "buildinfo/buildinfo.h"

#include "async/clock.h"
#include "async/detached.h"
#include "openurl/openurl.h"
#include "preferences/settings.h"

#include <QSignalBlocker>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <chrono>
#include <utility>

namespace {

const QString kUpToDateText = QStringLiteral("已是最新版本");
const QString kFailedText = QStringLiteral("检查失败，请稍后再试");

// The characters of a text as the owner sees them (one per grapheme).
QStringList characters(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder gives the end of the text as its last boundary and then -1, so the final
    // character is included. Counting graphemes keeps a surrogate pair or a combined character
    // from being cut in half by the masks.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

QString joined(const QStringList& parts)
{
    return parts.join(QString());
}

} // namespace

ProfilePage::ProfilePage(QObject* parent)
    : StoreReader(parent), m_sheetEntry(new SheetEntry(ShellPage::Profile, QStringLiteral("update"), this))
{
    // The name lives in the shared settings, so a change made elsewhere reaches this page too.
    connect(&Settings::instance(), &Settings::driverNameChanged, this, &ProfilePage::driverNameChanged);
    connect(m_sheetEntry, &SheetEntry::navigatorChanged, this, &ProfilePage::navigatorChanged);
    connect(m_sheetEntry, &SheetEntry::openChanged, this, &ProfilePage::followSheetEntry);
}

ProfilePage::~ProfilePage()
{
    // A pending update check or toast timer may resume after the page is gone; each holds its own
    // copy of the token and stops on seeing it cancelled.
    m_lifetime.cancel();
}

void ProfilePage::storeSwitched(AppStore* previous, AppStore* next)
{
    // The check-in object is a separate sender, so its connection is removed by itself; otherwise
    // the old account's check-ins would still refresh this page.
    if (previous)
        disconnect(previous->checkin(), nullptr, this, nullptr);
    if (next) {
        connect(next, &AppStore::sessionChanged, this, &ProfilePage::accountChanged);
        connect(next->checkin(), &StoreCheckin::changed, this, &ProfilePage::checkinChanged);
    }
    // Sent even when there is no next store, so that the page falls back to its placeholder texts.
    emit accountChanged();
    emit checkinChanged();
}

QString ProfilePage::driverName() const
{
    return Settings::instance().driverName();
}

void ProfilePage::setDriverName(const QString& name)
{
    Settings::instance().setDriverName(name);
}

QString ProfilePage::displayName() const
{
    const QString name = driverName();
    return name.isEmpty() ? QStringLiteral("主人") : name;
}

QString ProfilePage::carLine() const
{
    // Unlike carName(), this needs no session: a store's car name shows even when signed out.
    const QString name = store() ? store()->carName() : QString();
    return name.isEmpty() ? QStringLiteral("瑟梵8") : name;
}

QString ProfilePage::carName() const
{
    return store() && store()->hasSession() ? store()->carName() : QStringLiteral("-");
}

QString ProfilePage::plate() const
{
    return store() && store()->hasSession() ? store()->plate() : QStringLiteral("-");
}

QString ProfilePage::maskedVin() const
{
    return maskVin(store() ? store()->vin() : QString());
}

QString ProfilePage::maskedPhone() const
{
    return maskPhone(store() ? store()->phone() : QString());
}

QString ProfilePage::maskVin(const QString& vin)
{
    const QStringList chars = characters(vin);
    if (chars.isEmpty())
        return QStringLiteral("-");
    // The mask shows three characters at the front and four at the back, so from nine on at least
    // two are hidden. Shorter texts are returned as they are.
    if (chars.size() < 9)
        return vin;
    // The number of dots is fixed: a VIN of 17 characters hides ten of them behind eight dots.
    return joined(chars.mid(0, 3)) + QString(8, QChar(0x2022)) + joined(chars.mid(chars.size() - 4));
}

QString ProfilePage::maskPhone(const QString& phone)
{
    const QStringList chars = characters(phone);
    if (chars.isEmpty())
        return QStringLiteral("-");
    // The mask fits only 11 characters, where it hides the fourth to the seventh; a number of
    // another length is returned unmasked.
    if (chars.size() != 11)
        return phone;
    return joined(chars.mid(0, 3)) + QStringLiteral("****") + joined(chars.mid(7));
}

CheckinInfo ProfilePage::checkin() const
{
    return store() ? store()->checkin()->info() : CheckinInfo();
}

QString ProfilePage::checkinLabel() const
{
    switch (checkin().phase) {
    case CheckinInfo::Phase::Checking:
        return QStringLiteral("签到中");
    case CheckinInfo::Phase::Signed:
        return QStringLiteral("已签到");
    case CheckinInfo::Phase::Failed:
        return QStringLiteral("签到失败");
    case CheckinInfo::Phase::Unknown:
    case CheckinInfo::Phase::Unsigned:
        break;
    }
    return QStringLiteral("签到");
}

QString ProfilePage::checkinSymbol() const
{
    switch (checkin().phase) {
    case CheckinInfo::Phase::Checking:
        return QString();
    case CheckinInfo::Phase::Signed:
        return QStringLiteral("checkmark.circle.fill");
    case CheckinInfo::Phase::Failed:
        return QStringLiteral("exclamationmark.circle.fill");
    case CheckinInfo::Phase::Unknown:
    case CheckinInfo::Phase::Unsigned:
        break;
    }
    return QStringLiteral("calendar.badge.plus");
}

ProfilePage::Summary ProfilePage::summaryOf(const CheckinInfo& checkin)
{
    // A failure's message takes the place of the totals and is marked as an error by the second
    // field. A failure without a message falls through to whatever points and streak are known.
    if (checkin.phase == CheckinInfo::Phase::Failed && checkin.message && !checkin.message->isEmpty())
        return {*checkin.message, true};
    QStringList parts;
    if (checkin.points)
        parts << QStringLiteral("积分 ") + QString::number(*checkin.points);
    if (checkin.streak)
        parts << QStringLiteral("连续签到 ") + QString::number(*checkin.streak) + QStringLiteral(" 天");
    // With 120 points and a streak of 3 this reads "积分 120 · 连续签到 3 天"; with neither it is empty.
    return {parts.join(QStringLiteral(" · ")), false};
}

QString ProfilePage::versionText() const
{
    return BuildInfo::versionText();
}

bool ProfilePage::isOpenableAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void ProfilePage::appear()
{
    if (store())
        startDetached(store()->checkin()->refreshStatus(), "check-in status on the profile page");
}

void ProfilePage::checkinTapped()
{
    if (!store())
        return;
    // A tap during a check is ignored, one after signing only refreshes the status, and the other
    // phases start a check-in, so a failed one can be tried again.
    switch (store()->checkin()->phase()) {
    case CheckinInfo::Phase::Checking:
        return;
    case CheckinInfo::Phase::Signed:
        startDetached(store()->checkin()->refreshStatus(), "check-in status on the profile page");
        return;
    case CheckinInfo::Phase::Unknown:
    case CheckinInfo::Phase::Unsigned:
    case CheckinInfo::Phase::Failed:
        store()->checkin()->checkInNow();
        return;
    }
}

void ProfilePage::runUpdateCheck()
{
    // The checker is shared, so a check already under way from elsewhere also makes this tap do
    // nothing.
    if (UpdateChecker::shared().checking())
        return;
    startDetached(checkForUpdate(), "manual update check");
}

QCoro::Task<> ProfilePage::checkForUpdate()
{
    // Copied before the await, because afterwards the page and its members may no longer exist.
    const CancellationToken lifetime = m_lifetime;
    const UpdateChecker::Outcome outcome = co_await UpdateChecker::shared().check();
    if (lifetime.isCancelled())
        co_return;
    switch (outcome.kind) {
    case UpdateChecker::Outcome::Kind::upToDate:
        showToast(kUpToDateText);
        break;
    case UpdateChecker::Outcome::Kind::failed:
        showToast(kFailedText);
        break;
    case UpdateChecker::Outcome::Kind::available:
        setSheet(outcome.info);
        break;
    }
}

void ProfilePage::showToast(const QString& text)
{
    // The tick tells one toast from the next. If a second toast appears while the first is held,
    // the first timer wakes with tick 1, finds 2 and leaves the newer text alone.
    ++m_toastTick;
    m_toast = text;
    emit toastChanged();
    startDetached(holdToast(m_toastTick), "update toast");
}

QCoro::Task<> ProfilePage::holdToast(int tick)
{
    const CancellationToken lifetime = m_lifetime;
    co_await Clock::current().sleep(std::chrono::milliseconds(toastHoldMs), lifetime);
    // The order matters: m_toastTick may be read only once the token has shown that the page still
    // exists.
    if (lifetime.isCancelled() || m_toastTick != tick)
        co_return;
    m_toast.clear();
    emit toastChanged();
}

void ProfilePage::openUpdate()
{
    if (!m_sheet)
        return;
    // The address is copied first, because setSheet() clears m_sheet. The sheet closes even when
    // the address turns out not to be openable.
    const QString address = m_sheet->url;
    setSheet(std::nullopt);
    if (isOpenableAddress(address))
        openUrlOutside(QUrl(address, QUrl::StrictMode));
}

void ProfilePage::dismissSheet()
{
    setSheet(std::nullopt);
}

void ProfilePage::setSheet(std::optional<UpdateChecker::Info> info)
{
    if (m_sheet == info)
        return;
    m_sheet = std::move(info);
    // The entry's change tells the sheet's own below.
    const QSignalBlocker quiet(m_sheetEntry);
    // With the entry's signals blocked, followSheetEntry() does not run here, and sheetChanged is
    // sent once, after the content and the entry agree.
    if (m_sheet)
        m_sheetEntry->show();
    else
        m_sheetEntry->close();
    emit sheetChanged();
}

void ProfilePage::followSheetEntry()
{
    // The entry can also be closed from outside setSheet(); the update info is then dropped, so
    // that the sheet does not count as open without its entry.
    if (m_sheet && !m_sheetEntry->isOpen())
        m_sheet.reset();
    emit sheetChanged();
}

void ProfilePage::logout()
{
    if (store())
        store()->logout();
}
