#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoroTask>

// The widget sheets: the chosen buttons and data tiles of the desktop widget, in their
// order, as the app group and the shared keychain hold them, and the catalogues they
// are chosen from. The stores are read and written on the keychain's background lane,
// never asking to unlock the keyring: the sheets keep drawing meanwhile. Main thread only.
class WidgetListSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page owns its sheets.")

    Q_PROPERTY(QStringList widgetButtonIDs READ widgetButtonIDs NOTIFY widgetButtonIDsChanged)
    Q_PROPERTY(QStringList widgetDataIDs READ widgetDataIDs NOTIFY widgetDataIDsChanged)

public:
    // Until loaded: no buttons, the default data tiles.
    explicit WidgetListSheets(QObject* parent = nullptr);

    QStringList widgetButtonIDs() const { return m_widgetButtonIDs; }
    QStringList widgetDataIDs() const { return m_widgetDataIDs; }

    // Reads both lists; they show once the stores have answered.
    QCoro::Task<> load();

    // A catalogue as {id, name, icon} in its own order (kind WidgetButtons or
    // WidgetData). A tap on a catalogue row removes the id's first entry, or adds it at
    // the end; a reordering commits the whole list. Either way the sheet shows the new
    // list at once and saves it on the keychain's background lane, one save after another in the
    // order made, so that a drag never waits for the keychain. A list the file did not
    // take is told to the owner (Settings::reportUnsaved()), and the sheet shows what is
    // stored.
    Q_INVOKABLE static QVariantList catalogue(int kind);
    Q_INVOKABLE void toggleWidgetButton(const QString& id);
    Q_INVOKABLE void toggleWidgetData(const QString& id);
    Q_INVOKABLE void commitWidgetButtons(const QStringList& ids);
    Q_INVOKABLE void commitWidgetData(const QStringList& ids);

signals:
    void widgetButtonIDsChanged();
    void widgetDataIDsChanged();

private:
    void afterSave(bool saved);
    void setWidgetButtonIDsState(const QStringList& ids);
    void setWidgetDataIDsState(const QStringList& ids);

    QStringList m_widgetButtonIDs;
    QStringList m_widgetDataIDs;
};
