#include "controls/widgetcontrols.h"

#include "async/detached.h"
#include "caraction/caraction.h"
#include "widgetclient/widgetcarclient.h"
#include "widgetreload/widgetreload.h"

#include <QDBusConnection>
#include <QPointer>

bool WidgetControl::valueIn(const std::optional<WidgetData::Snapshot>& snapshot) const
{
    return valueOf && snapshot && valueOf(*snapshot);
}

const QList<WidgetControl>& WidgetControls::all()
{
    // The widget buttons' controls, in the order of widgetreload::controlKinds(), which
    // is the buttons' order.
    static const QList<WidgetControl> controls = [] {
        QList<WidgetControl> list;
        const QList<WidgetButton>& buttons = CarActions::widgetButtons();
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const WidgetControlFace& face = buttons.at(i).control;
            list.append({buttons.at(i).id, widgetreload::controlKinds().at(i), face.displayName, face.description,
                         face.isToggle(), face.onLabel, face.offLabel, face.onSymbol, face.offSymbol, face.previewValue,
                         face.valueOf, [&face](bool wanted) { return WidgetCarClient::run(face.action(wanted)); }});
        }
        return list;
    }();
    return controls;
}

WidgetControls::WidgetControls(QObject* parent)
    : QAbstractListModel(parent), m_values(all().size(), false), m_running(all().size(), false)
{
    readValues(0, int(all().size()) - 1);
    if (widgetreload::sessionBusMayExist()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_listening = bus.isConnected()
            && bus.connect(QString(), QString::fromLatin1(widgetreload::objectPath),
                           QString::fromLatin1(widgetreload::interfaceName),
                           QString::fromLatin1(widgetreload::reloadControlsSignal), this,
                           SLOT(onReloadControls(QString)));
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
        return control.id;
    case KindRole:
        return control.kind;
    case Qt::DisplayRole:
    case DisplayNameRole:
        return control.displayName;
    case DescriptionRole:
        return control.description;
    case IsToggleRole:
        return control.toggle;
    case ValueRole:
        return on;
    case LabelRole:
        return control.label(on);
    case SymbolRole:
        return control.symbol(on);
    case RunningRole:
        return m_running.at(row);
    case PreviewValueRole:
        return control.previewValue;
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
    const int row = int(widgetreload::controlKinds().indexOf(kind));
    if (row >= 0)
        readValues(row, row);
}

void WidgetControls::readValues(int first, int last)
{
    const std::optional<WidgetData::Snapshot> snapshot = WidgetData::loadSnapshot();
    for (int row = first; row <= last; ++row) {
        const bool on = all().at(row).valueIn(snapshot);
        if (m_values.at(row) == on)
            continue;
        m_values[row] = on;
        const QModelIndex at = index(row);
        emit dataChanged(at, at, {ValueRole, LabelRole, SymbolRole});
    }
}

void WidgetControls::trigger(int row)
{
    if (row < 0 || row >= m_running.size() || m_running.at(row))
        return;
    m_running[row] = true;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {RunningRole});
    startDetached(run(row), "car control");
}

QCoro::Task<> WidgetControls::run(int row)
{
    const QPointer<WidgetControls> self(this);
    const WidgetControl& control = all().at(row);
    const bool wanted = control.toggle && !m_values.at(row);
    try {
        co_await control.command(wanted);
    } catch (...) {
        // The command's flow has recorded and notified its failure.
    }
    if (!self)
        co_return;
    m_running[row] = false;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {RunningRole});
    readValues(row, row);
}
