#pragma once

#include "core/shellnavigator.h"
#include "store/storereader.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

// Keeps the command PIN sheet's entry on the shell's navigator in step with the store:
// the entry opens when the store presents the sheet and goes when the store closes it,
// whatever the pages under it do (a link shows its page beneath it). When the owner
// closes the sheet itself (back, Escape, the edge swipe, a drag down, a tap outside),
// the waiting command is dropped (StoreCommands::cancelPending()), as for every
// dismissal of the sheet.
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
