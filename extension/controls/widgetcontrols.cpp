#include "controls/widgetcontrols.h"

#include "async/detached.h"
#include "vehiclestatus/vehiclestatus.h"
#include "widgetclient/widgetcarclient.h"
#include "widgetreload/widgetreload.h"

#include <QDBusConnection>
#include <QPointer>

namespace {

namespace Client = WidgetCarClient;

using Command = std::function<QCoro::Task<>(bool wanted)>;

bool locked(const WidgetData::Snapshot& s)
{
    return s.doorLock == u"0";
}

bool airOn(const WidgetData::Snapshot& s)
{
    return s.airState == u"0";
}

bool engineRunning(const WidgetData::Snapshot& s)
{
    return s.isEngineRunning();
}

bool windowsOpen(const WidgetData::Snapshot& s)
{
    return !s.windowsClosed;
}

// Open as everywhere else the sunroof is read: slid open or tilted.
bool sunroofOpen(const WidgetData::Snapshot& s)
{
    const VehicleStatus::Sunroof state = VehicleStatus::sunroofOf(s.sunroofOperateState.value_or(QString()));
    return state == VehicleStatus::Sunroof::SlidOpen || state == VehicleStatus::Sunroof::Tilted;
}

bool seatHeatOn(const WidgetData::Snapshot& s)
{
    return s.isSeatHeatOn();
}

// A toggle when it has a value in the snapshot, else a button.
WidgetControl control(int index, const char* displayName, const char* description, const char* onLabel,
                      const char* offLabel, const char* onSymbol, const char* offSymbol, bool previewValue,
                      bool (*valueOf)(const WidgetData::Snapshot&), Command command)
{
    const QString kind = widgetreload::controlKinds().at(index);
    return {kind.section(u'.', -1),
            kind,
            QString::fromUtf8(displayName),
            QString::fromUtf8(description),
            valueOf != nullptr,
            QString::fromUtf8(onLabel),
            QString::fromUtf8(offLabel),
            QString::fromLatin1(onSymbol),
            QString::fromLatin1(offSymbol),
            previewValue,
            valueOf,
            std::move(command)};
}

WidgetControl button(int index, const char* displayName, const char* description, const char* label, const char* symbol,
                     std::function<QCoro::Task<>()> command)
{
    return control(index, displayName, description, label, label, symbol, symbol, false, nullptr,
                   [command = std::move(command)](bool) { return command(); });
}

} // namespace

bool WidgetControl::valueIn(const std::optional<WidgetData::Snapshot>& snapshot) const
{
    return valueOf && snapshot && valueOf(*snapshot);
}

const QList<WidgetControl>& WidgetControls::all()
{
    // In the order of widgetreload::controlKinds(), whose index each entry names.
    static const QList<WidgetControl> controls{
        control(0, "锁车", "远程上锁 / 解锁，不打开 App", "已锁车", "未锁车", "lock.fill", "lock.open.fill", true,
                locked, [](bool on) { return on ? Client::lock() : Client::unlock(); }),
        control(1, "空调", "远程开 / 关空调，不打开 App", "空调开", "空调关", "snowflake", "snowflake", false, airOn,
                [](bool on) { return Client::setAir(on); }),
        control(2, "发动机", "远程启动 / 熄火，不打开 App", "发动机运行中", "发动机已熄火", "power", "power", false,
                engineRunning, [](bool on) { return on ? Client::startEngine() : Client::stopEngine(); }),
        button(3, "寻车", "闪灯鸣笛寻车，不打开 App", "寻车", "megaphone.fill",
               [] { return Client::findCar(QStringLiteral("寻车成功"), {}); }),
        control(4, "车窗", "四窗全开 / 关闭，不打开 App", "车窗已打开", "车窗已关闭", "arrow.down.to.line",
                "arrow.up.to.line", false, windowsOpen,
                [](bool on) {
                    return on
                        ? Client::setWindows(QStringLiteral("3"), QStringLiteral("车窗已打开"), QStringLiteral("3"))
                        : Client::setWindows(QStringLiteral("0"), QStringLiteral("车窗已关闭"), QStringLiteral("2"));
                }),
        button(
            5, "车窗通风", "车窗通风，不打开 App", "车窗通风", "wind",
            [] { return Client::setWindows(QStringLiteral("1"), QStringLiteral("车窗已通风"), QStringLiteral("1")); }),
        control(6, "天窗", "打开 / 关闭天窗，不打开 App", "天窗已打开", "天窗已关闭", "sun.max.fill", "sun.max", false,
                sunroofOpen, [](bool on) { return on ? Client::openSunroof() : Client::closeSunroof(); }),
        button(7, "天窗翘起", "天窗翘起，不打开 App", "天窗翘起", "sun.haze", [] { return Client::tiltSunroof(); }),
        button(8, "解锁后备箱", "解锁后备箱，不打开 App", "解锁后备箱", "car.rear.fill",
               [] { return Client::unlockTrunk(); }),
        control(9, "主驾座椅加热", "主驾座椅加热开 / 关，不打开 App", "座椅加热开", "座椅加热关", "flame.fill", "flame",
                false, seatHeatOn, [](bool on) { return Client::setSeatHeat(on); }),
    };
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
