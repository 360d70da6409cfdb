#pragma once

#include "core/shellpage.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <optional>

// Where the signed-in shell is: a stack of pages, each with an argument (a trip for
// the trip's detail, a sheet's kind over the settings), whose root is always the home
// page. A top-level page lies right above home; what a page opens over itself (a
// sheet, a trip's detail) lies above that page, and back closes it first. The header's
// back action, the edge swipe, the pages' page switch and the app's links all go
// through here: no page decides where back goes.
//
// The home page appears only at the root: pushing or replacing with it, or with a
// value that is no page, does nothing.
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

public:
    struct Entry {
        ShellPage::Page page = ShellPage::Home;
        QVariant argument;
        bool operator==(const Entry&) const = default;
    };

    explicit ShellNavigator(QObject* parent = nullptr);

    // From the root up.
    QList<Entry> entries() const;
    ShellPage::Page page() const;
    QVariant argument() const;
    int depth() const { return int(m_above.size()) + 1; }
    bool canGoBack() const { return !m_above.isEmpty(); }

    // The page switch: home closes everything over it; another page becomes the
    // top-level page, in place of the one shown and whatever it had opened, so that
    // back returns home. The top-level page already shown stays as it is, and only
    // what it had opened closes.
    Q_INVOKABLE void go(ShellPage::Page page);
    // Opens an entry over the one shown (over home: a top-level page).
    Q_INVOKABLE void push(ShellPage::Page page, const QVariant& argument = {});
    // Puts an entry in place of the one shown; at the root, where home stays, it is
    // opened over home.
    Q_INVOKABLE void replace(ShellPage::Page page, const QVariant& argument = {});
    // Closes the entry shown; at the root nothing.
    Q_INVOKABLE void back();
    // Closes whatever the page shown has opened over itself (a sheet it has closed, say)
    // and keeps the page: the entries of that page above its first, and the argument of
    // the one left. Elsewhere nothing.
    Q_INVOKABLE void closeOpened();

    // The app's links ("tovrencar://status" and so on) show their page by the page
    // switch, whatever is open: unlock, lock and refresh home, status the detail page,
    // location the location page. False, and nothing changes, for any other link.
    Q_INVOKABLE bool openLink(const QString& link);

    // A link's key: its host, else its last path component, taken from the text as
    // given (a parsed URL would lower-case the host) and compared exactly.
    static QString linkKey(const QString& link);
    static std::optional<ShellPage::Page> linkPage(const QString& key);

signals:
    void pageChanged();
    void argumentChanged();
    void depthChanged();

private:
    void setAbove(QList<Entry> above);

    // The entries over the root, from the bottom up.
    QList<Entry> m_above;
};
