/*
 * Mirrors one fact of the navigator's stack, whether this page shows this name over itself, into a
 * cached open flag. Opening and closing only ask the navigator to change its stack; the flag
 * follows through entriesChanged and follow().
 */
#include "core/sheetentry.h"

SheetEntry::SheetEntry(QObject* parent) : QObject(parent) { }

SheetEntry::SheetEntry(ShellPage::Page page, const QString& name, QObject* parent)
    : QObject(parent), m_page(page), m_name(name)
{
}

void SheetEntry::setNavigator(ShellNavigator* navigator)
{
    if (!ShellNavigator::hand(m_navigator, navigator, &ShellNavigator::entriesChanged, this, &SheetEntry::follow))
        return;
    emit navigatorChanged();
    // The new navigator's stack may already hold this sheet, and no signal will tell of it.
    follow();
}

void SheetEntry::setPage(ShellPage::Page page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit placeChanged();
    follow();
}

void SheetEntry::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit placeChanged();
    follow();
}

void SheetEntry::show()
{
    if (m_navigator && !m_name.isEmpty() && !m_open)
        m_navigator->openOver(m_page, m_name);
}

void SheetEntry::close()
{
    if (m_open && m_navigator)
        m_navigator->closeOpened();
}

void SheetEntry::follow()
{
    const QVariant opened = m_navigator ? m_navigator->opened(m_page) : QVariant();
    // The type is checked first because toString() would turn a number 5 into "5" and match a
    // sheet of that name.
    const bool open = !m_name.isEmpty() && opened.typeId() == QMetaType::QString && opened.toString() == m_name;
    if (open == m_open)
        return;
    m_open = open;
    emit openChanged();
}
