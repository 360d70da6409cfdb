/*
 * Keeps the stack above an implied home entry and derives page, argument, depth and PIN state from
 * it on demand. Each operation builds a new list and passes it to setAbove(), the one place that
 * stores the stack and emits signals. Page switches and replacements first strip the PIN entry
 * with pagesOnly(), edit the plain pages, then put it back with underPinSheet(). Links are reduced
 * to a key, mapped to a page and handled as a page switch.
 */
#include "core/shellnavigator.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include <utility>

namespace {

// A page that may lie above the root: any page but home, and nothing that is no page
// (QML hands over plain numbers).
bool isSubPage(ShellPage::Page page)
{
    // valueToKey() gives null for a number that names no enum value, which rejects stray integers
    // from QML.
    return page != ShellPage::Home && QMetaEnum::fromType<ShellPage::Page>().valueToKey(page) != nullptr;
}

} // namespace

ShellNavigator::ShellNavigator(QObject* parent) : QObject(parent) { }

QList<ShellNavigator::Entry> ShellNavigator::entries() const
{
    return QList<Entry>{Entry{}} + m_above;
}

ShellPage::Page ShellNavigator::page() const
{
    return m_above.isEmpty() ? ShellPage::Home : m_above.last().page;
}

QVariant ShellNavigator::argument() const
{
    return m_above.isEmpty() ? QVariant() : m_above.last().argument;
}

bool ShellNavigator::pinSheetOpen() const
{
    return std::any_of(m_above.cbegin(), m_above.cend(), [](const Entry& entry) { return entry.pinSheet; });
}

QVariant ShellNavigator::opened(ShellPage::Page page) const
{
    // The highest entry that is not the PIN sheet decides alone; entries further down are not
    // searched, even if they belong to the page.
    for (auto entry = m_above.crbegin(); entry != m_above.crend(); ++entry) {
        if (!entry->pinSheet)
            return entry->page == page ? entry->argument : QVariant();
    }
    return {};
}

QList<ShellNavigator::Entry> ShellNavigator::pagesOnly() const
{
    QList<Entry> above = m_above;
    above.removeIf([](const Entry& entry) { return entry.pinSheet; });
    return above;
}

QList<ShellNavigator::Entry> ShellNavigator::underPinSheet(QList<Entry> above) const
{
    // pinSheetOpen() reads the stack still in place, not the list passed in, so this must run
    // before setAbove() stores the new one. The PIN entry is rebuilt because its page has to match
    // the new top.
    if (pinSheetOpen())
        above.append(Entry{above.isEmpty() ? ShellPage::Home : above.last().page, {}, true});
    return above;
}

void ShellNavigator::go(ShellPage::Page page)
{
    if (page == ShellPage::Home) {
        setAbove(underPinSheet({}));
        return;
    }
    if (!isSubPage(page))
        return;
    const QList<Entry> pages = pagesOnly();
    // The bottom entry is kept whole, its argument included; only what lies above it goes.
    if (!pages.isEmpty() && pages.first().page == page)
        setAbove(underPinSheet({pages.first()}));
    else
        setAbove(underPinSheet({Entry{page, {}}}));
}

void ShellNavigator::push(ShellPage::Page page, const QVariant& argument)
{
    if (!isSubPage(page))
        return;
    setAbove(m_above + QList<Entry>{Entry{page, argument}});
}

void ShellNavigator::replace(ShellPage::Page page, const QVariant& argument)
{
    if (!isSubPage(page))
        return;
    QList<Entry> above = pagesOnly();
    if (!above.isEmpty())
        above.removeLast();
    above.append(Entry{page, argument});
    setAbove(underPinSheet(std::move(above)));
}

void ShellNavigator::back()
{
    if (m_above.isEmpty())
        return;
    // When the PIN entry is the one dropped, setAbove() notices and reports the dismissal.
    setAbove(m_above.first(m_above.size() - 1));
}

bool ShellNavigator::canOpenOver(ShellPage::Page page) const
{
    return isSubPage(page) && this->page() == page && !pinSheetOpen();
}

bool ShellNavigator::openOver(ShellPage::Page page, const QVariant& argument)
{
    if (!argument.isValid() || !canOpenOver(page))
        return false;
    // A page entry without an argument must survive as the base. From [Detail], opening "a" pushes
    // to [Detail, Detail "a"]; opening "b" then replaces the top, giving [Detail, Detail "b"].
    if (opened(page).isValid())
        replace(page, argument);
    else
        push(page, argument);
    return true;
}

void ShellNavigator::closeOpened()
{
    QList<Entry> above = pagesOnly();
    // Stops at the lowest entry of the top run of the same page, so [Detail, Detail "a"] becomes
    // [Detail]. A page that was itself opened with an argument stays but loses it.
    while (above.size() > 1 && above.at(above.size() - 2).page == above.last().page)
        above.removeLast();
    if (!above.isEmpty())
        above.last().argument = QVariant();
    setAbove(underPinSheet(std::move(above)));
}

void ShellNavigator::push(PinSheet)
{
    if (pinSheetOpen())
        return;
    setAbove(m_above + QList<Entry>{Entry{page(), {}, true}});
}

void ShellNavigator::withdrawPinSheet()
{
    QList<Entry> above = m_above;
    above.removeIf([](const Entry& entry) { return entry.pinSheet; });
    setAbove(std::move(above), true);
}

bool ShellNavigator::openLink(const QString& link)
{
    const std::optional<ShellPage::Page> target = linkPage(linkKey(link));
    if (!target)
        return false;
    go(*target);
    return true;
}

QString ShellNavigator::linkKey(const QString& link)
{
    const qsizetype marker = link.indexOf(QLatin1String("://"));
    if (marker > 0) {
        QString authority = link.mid(marker + 3);
        const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
        if (end >= 0)
            authority.truncate(end);
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
            authority.remove(0, at + 1);
        if (const qsizetype colon = authority.indexOf(u':'); colon >= 0)
            authority.truncate(colon);
        if (!authority.isEmpty())
            return authority;
    }
    const QString path = QUrl(link).path();
    return path.mid(path.lastIndexOf(u'/') + 1);
}

std::optional<ShellPage::Page> ShellNavigator::linkPage(const QString& key)
{
    if (key == u"unlock" || key == u"lock" || key == u"refresh")
        return ShellPage::Home;
    if (key == u"status")
        return ShellPage::Detail;
    if (key == u"location")
        return ShellPage::Location;
    return std::nullopt;
}

void ShellNavigator::setAbove(QList<Entry> above, bool withdrawn)
{
    // An unchanged stack emits nothing, so callers need not check whether their edit had an
    // effect.
    if (above == m_above)
        return;
    // The old values are taken before the move because the getters compute from m_above. Signals
    // go out only after it, so a slot that reads the navigator sees the new stack.
    const ShellPage::Page oldPage = page();
    const QVariant oldArgument = argument();
    const int oldDepth = depth();
    const bool oldPinSheet = pinSheetOpen();
    m_above = std::move(above);
    if (page() != oldPage)
        emit pageChanged();
    // Arguments that cannot be compared count as changed.
    if (argument() != oldArgument)
        emit argumentChanged();
    if (depth() != oldDepth)
        emit depthChanged();
    emit entriesChanged();
    if (pinSheetOpen() != oldPinSheet) {
        emit pinSheetOpenChanged();
        if (oldPinSheet && !withdrawn)
            emit pinSheetDismissed();
    }
}
