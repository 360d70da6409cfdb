#pragma once

#include "core/shellnavigator.h"
#include "store/storereader.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

// Keeps the command PIN sheet's entry on the shell's navigator in step with the store:
// the entry opens when the store presents the sheet and goes when the store closes it;
// when it leaves the navigator any other way (back, Escape, the edge swipe, a page
// switch, a link), the waiting command is dropped (StoreCommands::cancelPending()), as
// for every dismissal of the sheet, whoever caused it.
class PinSheetEntry : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ShellNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)

public:
    explicit PinSheetEntry(QObject* parent = nullptr);

    ShellNavigator* navigator() const { return m_navigator; }
    void setNavigator(ShellNavigator* navigator);

signals:
    void navigatorChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;

private:
    // The navigator follows the store's sheet.
    void follow();
    void dismissed();

    QPointer<ShellNavigator> m_navigator;
};
