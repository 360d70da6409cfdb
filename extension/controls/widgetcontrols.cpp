/*
 * Presents the car controls as a list model whose m_values and m_running run parallel to the rows
 * of all(). Values come solely from the stored snapshot, through readValues(). A tap goes through
 * trigger(), which marks the row as running and starts run(); that awaits the command, clears the
 * mark and reads the row's value again. No value is set in advance, so a command that leaves the
 * snapshot as it was leaves the entry as it was too.
 */
#include "controls/widgetcontrols.h"

#include "async/detached.h"
#include "widgetclient/widgetcarclient.h"
#include "widgetreload/widgetreload.h"

#include <QDBusConnection>
#include <QPointer>

QString WidgetControl::kind() const
{
    return widgetreload::controlKind(id());
}

bool WidgetControl::valueIn(const std::optional<WidgetData::Snapshot>& snapshot) const
{
    // A face without valueOf counts as off, as does a missing snapshot; both are tested before the
    // call.
    return face().valueOf && snapshot && face().valueOf(*snapshot);
}

const QList<WidgetControl>& WidgetControls::all()
{
    // The widget buttons' controls, in the buttons' order.
    static const QList<WidgetControl> controls = [] {
        QList<WidgetControl> list;
        // The entries keep the address of a table row, and their commands a reference to its face,
        // so the button table has to stay in place for as long as this static list is used.
        for (const WidgetButton& button : CarActions::widgetButtons()) {
            const WidgetControlFace& face = button.control;
            list.append({.button = &button,
                         .command = [&face](bool wanted) { return WidgetCarClient::run(face.action(wanted)); }});
        }
        return list;
    }();
    return controls;
}

WidgetControls::WidgetControls(QObject* parent)
    : QAbstractListModel(parent), m_values(all().size(), false), m_running(all().size(), false)
{
    // Relies on the initialisers having sized m_values, because readValues() indexes it.
    readValues(0, int(all().size()) - 1);
    if (widgetreload::sessionBusMayExist()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString path = QString::fromLatin1(widgetreload::objectPath);
        const QString interface = QString::fromLatin1(widgetreload::interfaceName);
        // The snapshot's writers ask every widget to reload when they stored a change
        // (the app only then); the values come from that snapshot too.
        m_listening = bus.isConnected()
            && bus.connect(QString(), path, interface, QString::fromLatin1(widgetreload::reloadControlsSignal), this,
                           SLOT(onReloadControls(QString)))
            && bus.connect(QString(), path, interface, QString::fromLatin1(widgetreload::reloadAllTimelinesSignal),
                           this, SLOT(refresh()));
    }
}

WidgetControls::~WidgetControls() = default;

int WidgetControls::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(all().size());
}

QVariant WidgetControls::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const WidgetControl& control = all().at(row);
    const bool on = m_values.at(row);
    switch (role) {
    case IdRole:
        return control.id();
    case KindRole:
        return control.kind();
    case Qt::DisplayRole:
    case DisplayNameRole:
        return control.face().displayName;
    case DescriptionRole:
        return control.face().description;
    case IsToggleRole:
        return control.isToggle();
    case ValueRole:
        return on;
    case LabelRole:
        return control.label(on);
    case SymbolRole:
        return control.symbol(on);
    case RunningRole:
        return m_running.at(row);
    case PreviewValueRole:
        return control.face().previewValue;
    default:
        return {};
    }
}

QHash<int, QByteArray> WidgetControls::roleNames() const
{
    return {
        {IdRole, "controlId"},
        {KindRole, "kind"},
        {DisplayNameRole, "displayName"},
        {DescriptionRole, "description"},
        {IsToggleRole, "isToggle"},
        {ValueRole, "value"},
        {LabelRole, "label"},
        {SymbolRole, "symbol"},
        {RunningRole, "running"},
        {PreviewValueRole, "previewValue"},
    };
}

bool WidgetControls::value(int row) const
{
    // A row out of range reads as false.
    return m_values.value(row, false);
}

bool WidgetControls::isRunning(int row) const
{
    return m_running.value(row, false);
}

void WidgetControls::refresh()
{
    readValues(0, int(all().size()) - 1);
}

void WidgetControls::onReloadControls(const QString& kind)
{
    // A kind that matches no row reads nothing from storage.
    for (int row = 0; row < all().size(); ++row) {
        if (all().at(row).kind() == kind)
            readValues(row, row);
    }
}

void WidgetControls::readValues(int first, int last)
{
    // Loaded once for the whole range, so that all rows read together reflect the same snapshot.
    const std::optional<WidgetData::Snapshot> snapshot = WidgetData::loadSnapshot();
    for (int row = first; row <= last; ++row) {
        const bool on = all().at(row).valueIn(snapshot);
        if (m_values.at(row) == on)
            continue;
        m_values[row] = on;
        const QModelIndex at = index(row);
        // Label and symbol are chosen by the value, so they are announced along with it.
        emit dataChanged(at, at, {ValueRole, LabelRole, SymbolRole});
    }
}

void WidgetControls::trigger(int row)
{
    // The range is tested first because at() needs a valid row. A row whose mark is set is
    // refused, while other rows can still start their commands.
    if (row < 0 || row >= m_running.size() || m_running.at(row))
        return;
    // Set before the command starts: a second tap is refused from here on, and a command that
    // finishes at once still clears the mark after it was set.
    m_running[row] = true;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {RunningRole});
    startDetached(run(row), "car control");
}

QCoro::Task<> WidgetControls::run(int row)
{
    // The model may be destroyed while the command is awaited. This guard lives in the coroutine
    // and turns null then, whereas `control` stays valid because it belongs to the static list.
    const QPointer<WidgetControls> self(this);
    const WidgetControl& control = all().at(row);
    // The opposite of the value shown at the tap: a toggle that is off asks for true, one that is
    // on for false. A button passes false every time.
    const bool wanted = control.isToggle() && !m_values.at(row);
    try {
        co_await control.command(wanted);
    } catch (...) {
        // The command's flow has recorded and notified its failure.
    }
    // Must precede any use of a member after the wait.
    if (!self)
        co_return;
    m_running[row] = false;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {RunningRole});
    // Runs after success and failure alike, so the entry ends up showing what is stored even if no
    // reload signal arrives.
    readValues(row, row);
}
