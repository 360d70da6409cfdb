#pragma once

#include "core/shellnavigator.h"
#include "core/shellpage.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

// A sheet a page opens over itself, held as an entry of the shell's navigator whose
// argument is the sheet's name: open while that entry is the one the page shows, so
// that back, Escape, the edge swipe and a link close it before the page.
class SheetEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ShellNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
    Q_PROPERTY(ShellPage::Page page READ page WRITE setPage NOTIFY placeChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY placeChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    explicit SheetEntry(QObject* parent = nullptr);
    SheetEntry(ShellPage::Page page, const QString& name, QObject* parent = nullptr);

    ShellNavigator* navigator() const { return m_navigator; }
    void setNavigator(ShellNavigator* navigator);
    ShellPage::Page page() const { return m_page; }
    void setPage(ShellPage::Page page);
    QString name() const { return m_name; }
    void setName(const QString& name);
    bool isOpen() const { return m_open; }

    // While the navigator shows the page: the sheet's entry opens over it, in place of
    // anything else the page has opened. Elsewhere, under the command PIN sheet (which
    // stays on top), or open already, nothing.
    Q_INVOKABLE void show();
    // "完成", a drag down, a tap outside: the page's entries over it close.
    Q_INVOKABLE void close();

signals:
    void navigatorChanged();
    void placeChanged();
    void openChanged();

private:
    void follow();

    QPointer<ShellNavigator> m_navigator;
    ShellPage::Page m_page = ShellPage::Home;
    QString m_name;
    bool m_open = false;
};
