#pragma once

#include "core/shellpage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <optional>

// Where the signed-in shell is, and everything that lies open over it: a stack of
// entries, each a page with an argument, whose root is always the home page.
//   - A top-level page lies right above home.
//   - What a page opens over itself lies above that page, under the same page: the
//     settings page's sheets (the argument is the sheet kind's raw value, "pin"), the
//     trips page's trip (the trip's id) and the sheets of SheetEntry (their names).
//     The pages open these entries by openOver(), never under the PIN sheet, and read
//     what they show from the stack (opened()); closing one pops its entry.
//   - The command PIN sheet the store asks for lies over whatever page is shown, home
//     included, as an entry of that page marked `pinSheet`. It is the store's: the
//     shell pushes it when the store presents the sheet and withdraws it when the
//     store closes it, and a page switch, a link, or a page replacing or closing what
//     it opened changes the stack under it, the sheet staying on top over the page
//     then shown. Only closing the sheet itself (back while it is the top entry) takes
//     it away otherwise: a dismissal, told by pinSheetDismissed() so that the waiting
//     command is dropped.
// The header's back action, Escape, Alt+Left, the edge swipe, the pages' page switch and
// the app's links all go through here, so the top entry always closes first: no page
// decides where back goes.
//
// The home page appears only at the root and under the PIN sheet: pushing or replacing
// with it, or with a value that is no page, does nothing.
class ShellNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The page shown: the top entry's (home at the root). Told only when it changes,
    // not when an entry opens or closes over the same page.
    Q_PROPERTY(ShellPage::Page page READ page NOTIFY pageChanged)
    // The top entry's argument; nothing at the root.
    Q_PROPERTY(QVariant argument READ argument NOTIFY argumentChanged)
    // The number of entries, the root included: 1 on the home page.
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY depthChanged)
    // The command PIN sheet lies on the stack.
    Q_PROPERTY(bool pinSheetOpen READ pinSheetOpen NOTIFY pinSheetOpenChanged)

public:
    struct Entry {
        ShellPage::Page page = ShellPage::Home;
        QVariant argument;
        // The command PIN sheet, over the page of the entry below it.
        bool pinSheet = false;
        bool operator==(const Entry&) const = default;
    };

    explicit ShellNavigator(QObject* parent = nullptr);

    // From the root up.
    QList<Entry> entries() const;
    ShellPage::Page page() const;
    QVariant argument() const;
    int depth() const { return int(m_above.size()) + 1; }
    bool canGoBack() const { return !m_above.isEmpty(); }
    bool pinSheetOpen() const;
    // What `page` has opened over itself and shows now: the argument of the highest
    // entry below the PIN sheet when that entry is `page`'s (a page opened with an
    // argument counts); nothing when another page is shown or it has opened nothing.
    QVariant opened(ShellPage::Page page) const;

    // The page switch: home closes everything over it; another page becomes the
    // top-level page, in place of the one shown and whatever it had opened, so that
    // back returns home. The top-level page already shown stays as it is, and only
    // what it had opened closes. The PIN sheet stays, over the page switched to.
    Q_INVOKABLE void go(ShellPage::Page page);
    // Opens an entry over the one shown (over home: a top-level page).
    Q_INVOKABLE void push(ShellPage::Page page, const QVariant& argument = {});
    // Puts an entry in place of the one shown (under the PIN sheet, the one below it);
    // at the root, where home stays, it is opened over home.
    Q_INVOKABLE void replace(ShellPage::Page page, const QVariant& argument = {});
    // Closes the entry shown; at the root nothing. The PIN sheet, when it is the entry
    // shown, is dismissed.
    Q_INVOKABLE void back();
    // Whether `page` may open something over itself now: it is the page shown, and the
    // command PIN sheet, which stays on top, does not lie over it.
    bool canOpenOver(ShellPage::Page page) const;
    // The one way a page opens something over itself (a sheet by its name, a trip by
    // its id): `argument`'s entry, in place of what the page has opened, else over it.
    // Only while canOpenOver(page) and with an argument; false, and nothing changes,
    // otherwise.
    bool openOver(ShellPage::Page page, const QVariant& argument);
    // Closes whatever the page shown has opened over itself (a sheet it has closed, say)
    // and keeps the page: the entries of that page above its first, and the argument of
    // the one left; the PIN sheet stays over the page. Elsewhere nothing.
    Q_INVOKABLE void closeOpened();

    // What push() is given for the command PIN sheet.
    struct PinSheet { };
    // The store presents the command PIN sheet: its entry opens over whatever is shown,
    // unless it lies on the stack already.
    void push(PinSheet);
    // The store closed the sheet: its entry goes, wherever it lies, and no dismissal is
    // told.
    void withdrawPinSheet();

    // The app's links ("tovrencar://status" and so on) show their page by the page
    // switch, whatever the pages have opened (the PIN sheet stays over it): unlock,
    // lock and refresh home, status the detail page, location the location page.
    // False, and nothing changes, for any other link.
    Q_INVOKABLE bool openLink(const QString& link);

    // A link's key: its host, else its last path component, taken from the text as
    // given (a parsed URL would lower-case the host) and compared exactly.
    static QString linkKey(const QString& link);
    static std::optional<ShellPage::Page> linkPage(const QString& key);

    // For an object that follows a navigator: points its `held` navigator at `next` and
    // moves the connection of `signal` to its `slot` along; false, and nothing changes,
    // when it held `next` already.
    template <typename Signal, typename Follower, typename Slot>
    static bool hand(QPointer<ShellNavigator>& held, ShellNavigator* next, Signal signal, Follower* follower, Slot slot)
    {
        if (held == next)
            return false;
        if (held)
            QObject::disconnect(held, signal, follower, slot);
        held = next;
        if (held)
            QObject::connect(held, signal, follower, slot);
        return true;
    }

signals:
    void pageChanged();
    void argumentChanged();
    void depthChanged();
    void pinSheetOpenChanged();
    // Any change of the stack, an entry opened or closed over the same page included.
    void entriesChanged();
    // The PIN sheet's entry left the stack otherwise than by withdrawPinSheet().
    void pinSheetDismissed();

private:
    // The entries over the root without the PIN sheet's.
    QList<Entry> pagesOnly() const;
    // `above` with the PIN sheet on top, over its top page, when the sheet lies on the
    // stack now.
    QList<Entry> underPinSheet(QList<Entry> above) const;
    // Sets the entries over the root and tells what changed; a PIN sheet that goes with
    // them is dismissed unless `withdrawn`.
    void setAbove(QList<Entry> above, bool withdrawn = false);

    // The entries over the root, from the bottom up.
    QList<Entry> m_above;
};
