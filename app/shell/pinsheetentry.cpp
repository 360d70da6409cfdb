/*
 * Mirrors the store's PIN sheet state onto the navigator, and turns a dismissal there into a
 * cancel of the pending command. A new navigator, a new store and the store's signal all end in
 * follow(), which reads the state afresh, so navigator and store may be set in either order.
 */
#include "shell/pinsheetentry.h"

PinSheetEntry::PinSheetEntry(QObject* parent) : StoreReader(parent) { }

void PinSheetEntry::setNavigator(ShellNavigator* navigator)
{
    if (!ShellNavigator::hand(m_navigator, navigator, &ShellNavigator::pinSheetDismissed, this,
                              &PinSheetEntry::dismissed))
        return;
    emit navigatorChanged();
    follow();
}

void PinSheetEntry::storeSwitched(AppStore* previous, AppStore* next)
{
    if (previous)
        disconnect(previous->commands(), &StoreCommands::pinSheetPresentedChanged, this, &PinSheetEntry::follow);
    if (next)
        connect(next->commands(), &StoreCommands::pinSheetPresentedChanged, this, &PinSheetEntry::follow);
    follow();
}

void PinSheetEntry::follow()
{
    if (!m_navigator)
        return;
    // Without a store the sheet counts as closed and its entry is withdrawn.
    if (store() && store()->commands()->pinSheetPresented())
        m_navigator->push(ShellNavigator::PinSheet{});
    else
        m_navigator->withdrawPinSheet();
}

void PinSheetEntry::dismissed()
{
    if (store())
        store()->commands()->cancelPending();
}
