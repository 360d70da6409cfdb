#pragma once

#include "caraction/caraction.h"
#include "widgetdata/widgetdata.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// One of the ten car controls of the tray menu and the controls window: the control
// face of a widget button. A toggle shows one state of the car as the stored snapshot
// has it and, tapped, asks for the opposite state; a button runs one action and always
// looks the same.
struct WidgetControl {
    // The button's row in the action table: its id and its control's face.
    const WidgetButton* button = nullptr;
    // The command of a tap: a toggle's for the wanted value, a button's whatever it is
    // given. It records, notifies and reloads the controls itself (the widget car
    // client's flows), and throws what the flow throws.
    std::function<QCoro::Task<>(bool wanted)> command;

    const QString& id() const { return button->id; }
    const WidgetControlFace& face() const { return button->control; }
    // The kind its reloads name (widgetreload::controlKind()).
    QString kind() const;
    bool isToggle() const { return face().isToggle(); }
    const QString& label(bool value) const { return value ? face().onLabel : face().offLabel; }
    const QString& symbol(bool value) const { return value ? face().onSymbol : face().offSymbol; }
    // A toggle's value in what is stored (off without a snapshot); false for a button.
    bool valueIn(const std::optional<WidgetData::Snapshot>& snapshot) const;
};

// The ten controls as a list: each with its value as the stored snapshot has it, the
// label and symbol for that value, and whether its command runs.
//
// Values are read from the stored snapshot (and from nothing else) when the model is
// made, on refresh(), on the session bus's ReloadControls of a control's kind, which
// the widget car client sends after every command, and on its ReloadAllTimelines,
// which the snapshot's writers send when they stored a change (the app's writer none
// when only the time stamp changed); both from any sender. Nothing is read in between,
// and a reading that finds the values as they were announces nothing.
//
// trigger() runs a control's command in this process, as the widget car client's
// entry points run it: nothing is marked busy and no activity starts. While a
// control's command runs its entry is disabled and further taps on it are ignored, so
// one car never gets two of its commands at once. Failures are dropped here: the
// client has recorded and notified them.
// Main thread.
class WidgetControls : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        DisplayNameRole,
        DescriptionRole,
        IsToggleRole,
        ValueRole,
        LabelRole,
        SymbolRole,
        RunningRole,
        PreviewValueRole,
    };
    Q_ENUM(Role)

    // The ten controls in the bundle's order: lock, air, engine, find, windows,
    // windowVentilate, sunroof, sunroofTilt, trunk, seatHeat.
    static const QList<WidgetControl>& all();

    explicit WidgetControls(QObject* parent = nullptr);
    ~WidgetControls() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Whether the reload signals of the session bus are followed (there is a bus).
    bool isListening() const { return m_listening; }
    bool value(int row) const;
    bool isRunning(int row) const;

public slots:
    // Reads every value from storage again.
    void refresh();
    // Runs the command of the control in `row`; ignored while that control's runs or
    // for a row out of range.
    void trigger(int row);

private slots:
    void onReloadControls(const QString& kind);

private:
    QCoro::Task<> run(int row);
    // Reads the rows' values from what is stored; a changed one is announced.
    void readValues(int first, int last);

    QList<bool> m_values;
    QList<bool> m_running;
    bool m_listening = false;
};
