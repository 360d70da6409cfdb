/*
 * Supplies the texts of the plate, car name, map key and PIN sheets, and saves or clears the
 * stored PIN. Texts and PIN state are read from the current store on demand, with fallbacks when
 * there is no store or session, and the store's signals are passed on so that the sheets read
 * again. Saving and clearing share one asynchronous path, which a busy flag limits to one action
 * at a time.
 */
#include "settings/credentialsheets.h"

#include "cloudcore/channelforms.h"
#include "cloudcore/constants.h"

#include "openurl/openurl.h"

#include <QUrl>

CredentialSheets::CredentialSheets(QObject* parent) : StoreReader(parent) { }

// Both signals are sent even when `next` is null, since losing the store changes every text read
// from it. `previous` is still used here and must be alive.
void CredentialSheets::storeSwitched(AppStore* previous, AppStore* next)
{
    if (previous) {
        disconnect(previous, &AppStore::sessionChanged, this, &CredentialSheets::sessionTextsChanged);
        disconnect(previous->savedPin(), &StoreSavedPin::savedChanged, this, &CredentialSheets::pinSavedChanged);
    }
    if (next) {
        connect(next, &AppStore::sessionChanged, this, &CredentialSheets::sessionTextsChanged);
        connect(next->savedPin(), &StoreSavedPin::savedChanged, this, &CredentialSheets::pinSavedChanged);
    }
    emit sessionTextsChanged();
    emit pinSavedChanged();
}

QString CredentialSheets::platePlaceholder() const
{
    return store() && store()->hasSession() ? store()->plate() : QStringLiteral("鲁Q·3NK47");
}

QString CredentialSheets::carNamePlaceholder() const
{
    return store() && store()->hasSession() ? store()->carName() : QStringLiteral("瑟梵8高能版2.0T");
}

QString CredentialSheets::carNameNote() const
{
    const QString current = store() && store()->hasSession() ? store()->carName() : QStringLiteral("—");
    return QStringLiteral("自定义后，首页、详情页与桌面小组件都显示这个名字；留空则恢复车辆真实车名（当前：") + current
        + QStringLiteral("）");
}

QString CredentialSheets::amapConsoleURL() const
{
    return constants::amapKeyConsoleURL();
}

QString CredentialSheets::amapConsoleText() const
{
    const QUrl url(amapConsoleURL());
    return url.isValid() ? url.toString(QUrl::RemoveScheme).mid(2) : QString();
}

void CredentialSheets::openLink(const QString& address)
{
    const QUrl url(address);
    if (url.isValid() && !url.isEmpty())
        openUrlOutside(url);
}

bool CredentialSheets::pinSaved() const
{
    return store() && store()->savedPin()->isSaved();
}

// The outcome of the last action, or a format complaint, hides the standing note until it is set
// empty.
QString CredentialSheets::pinNoteShown() const
{
    return m_pinNote.isEmpty() ? pinStandingNote() : m_pinNote;
}

// Emits nothing itself: a change found by the refresh arrives through savedChanged, connected in
// storeSwitched().
QCoro::Task<> CredentialSheets::load()
{
    if (store()) {
        QCoro::Task<> reading = store()->savedPin()->refresh();
        co_await std::move(reading);
    }
}

QString CredentialSheets::pinStandingNote()
{
    return QStringLiteral("只存在本机的系统钥匙串里，仅在验证时加密发往云端；密码若改过，App 或快捷指令验证被拒时会自动"
                          "清除预存并让你重新输入");
}

QString CredentialSheets::pinFormatNote()
{
    return QStringLiteral("密码须为 4–8 位数字");
}

// Returning early on an equal text keeps a field that is bound both ways from signalling in a
// loop.
void CredentialSheets::setPinInput(const QString& text)
{
    if (text == m_pinInput)
        return;
    m_pinInput = text;
    emit pinInputChanged();
}

void CredentialSheets::setPinNote(const QString& note)
{
    if (note == m_pinNote)
        return;
    m_pinNote = note;
    emit pinNoteChanged();
}

void CredentialSheets::setPinBusy(bool busy)
{
    if (busy == m_pinBusy)
        return;
    m_pinBusy = busy;
    emit pinBusyChanged();
}

// A call while an action runs is dropped without a note. A malformed PIN stays in the field to be
// corrected and never reaches the store.
void CredentialSheets::savePin()
{
    if (m_pinBusy || !store())
        return;
    if (!isWellFormedPin(m_pinInput)) {
        setPinNote(pinFormatNote());
        return;
    }
    runPinAction(store()->savedPin()->save(m_pinInput), QStringLiteral("已保存。下次上锁/解锁会自动验证，不再弹输入框"),
                 QStringLiteral("保存失败：无法写入系统钥匙串"));
}

void CredentialSheets::clearPin()
{
    if (m_pinBusy || !store())
        return;
    runPinAction(store()->savedPin()->remove(), QStringLiteral("已清除预存密码，下次执行车控时需手动输入"),
                 QStringLiteral("清除失败：无法写入系统钥匙串"));
}

// The busy flag is raised before the task is connected, so that it is already up if the task ends
// at once. `this` as context drops the callback if the sheets are gone by then, and the two texts
// are captured by value because the references end with this call.
void CredentialSheets::runPinAction(QCoro::Task<bool> action, const QString& done, const QString& failed)
{
    setPinBusy(true);
    QCoro::connect(std::move(action), this, [this, done, failed](bool succeeded) {
        setPinBusy(false);
        // A failure keeps the typed digits, so that the owner can try again without retyping.
        if (succeeded)
            setPinInput(QString());
        setPinNote(succeeded ? done : failed);
    });
}
