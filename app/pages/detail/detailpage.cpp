/*
 * Turns the store's status into the texts of the detail page. Figures and tyres are computed on
 * each read, while the grid cells are kept in a list model that is rebuilt when a status arrives
 * or the store is switched. A signature of the raw values decides whether that model resets, so a
 * status that changes nothing in the grid leaves its delegates alone. The header follows the
 * session and the custom car name separately, and a pull runs a detached refresh whose end clears
 * the busy flag.
 */
#include "pages/detail/detailpage.h"

#include "appearance/theme.h"
#include "async/detached.h"
#include "pages/common/vehicleformat.h"
#include "preferences/settings.h"
#include "store/appstore.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

#include <functional>

namespace {

// The text that stands for a value the car did not report; the checks below compare with exactly
// this, so an empty string does not count as missing.
const QString kMissing = QStringLiteral("-");
const QString kClosed = QStringLiteral("关闭");

// "0" closed, "1" open, anything else as received.
QString openClosedText(const QString& value)
{
    if (value == u"0")
        return kClosed;
    if (value == u"1")
        return QStringLiteral("打开");
    return value;
}

// Other falls out of the switch to the missing mark, which bodyModules then leaves out of its
// list.
QString windowStateText(VehicleStatus::Window window)
{
    switch (window) {
    case VehicleStatus::Window::Closed:
        return kClosed;
    case VehicleStatus::Window::Vented:
        return QStringLiteral("通风");
    case VehicleStatus::Window::Open:
        return QStringLiteral("打开");
    case VehicleStatus::Window::Closing:
        return QStringLiteral("关闭中");
    case VehicleStatus::Window::Opening:
        return QStringLiteral("打开中");
    case VehicleStatus::Window::Other:
        break;
    }
    return kMissing;
}

// True only when all four wheels are missing; a single reported wheel is enough to show the doors,
// windows or tyres.
bool allMissing(const std::array<QString, 4>& values)
{
    return std::all_of(values.begin(), values.end(), [](const QString& v) { return v == kMissing; });
}

// A pull's refresh; the page may be gone when it returns.
QCoro::Task<> refreshFor(QPointer<AppStore> store, std::function<void()> done)
{
    // The store is held weakly and checked when the coroutine starts. With no store the refresh is
    // skipped but done() still runs, so the page does not stay in its refreshing state.
    if (store)
        co_await store->refresh(false);
    done();
}

} // namespace

// --- DetailModulesModel ---

DetailModulesModel::DetailModulesModel(QObject* parent) : QAbstractListModel(parent) { }

void DetailModulesModel::update(const QString& signature, const QList<DetailModule>& modules)
{
    // Only the signature is compared, not the cells, so a value missing from it could change
    // without the grid noticing. m_filled lets the first call through even if its signature equals
    // the initial empty string.
    if (m_filled && signature == m_signature)
        return;
    // The members change only between the begin and end calls, as views must not read rows while
    // the list is being replaced. A reset makes them drop their delegates and read everything
    // again.
    beginResetModel();
    m_signature = signature;
    m_modules = modules;
    m_filled = true;
    endResetModel();
}

int DetailModulesModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: the cells have no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_modules.size());
}

QVariant DetailModulesModel::data(const QModelIndex& index, int role) const
{
    // Rejects an invalid, out-of-range or child index before at() is reached, which requires a row
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DetailModule& module = m_modules.at(index.row());
    switch (role) {
    case IdRole:
        return module.id;
    // The display role gives the label too, for views that ask for the standard role.
    case Qt::DisplayRole:
    case LabelRole:
        return module.label;
    case ValueRole:
        return module.value;
    case AlertRole:
        return module.alert;
    }
    return {};
}

QHash<int, QByteArray> DetailModulesModel::roleNames() const
{
    // The name is "moduleId" because "id" is reserved in QML. This map replaces the default role
    // names, so delegates see just these four.
    return {{IdRole, "moduleId"}, {LabelRole, "label"}, {ValueRole, "value"}, {AlertRole, "alert"}};
}

// --- DetailPage ---

DetailPage::DetailPage(QObject* parent) : StoreReader(parent), m_modules(new DetailModulesModel(this))
{
    // The custom name lives in the settings and not in the status, so the header needs its own
    // signal for it.
    connect(&Settings::instance(), &Settings::customCarNameChanged, this, &DetailPage::headerChanged);
    // Fills the grid once at construction, before any status has arrived through statusArrived.
    updateModules();
}

QString DetailPage::carName() const
{
    // The store's car name is passed on only with a session; otherwise the display rule gets an
    // empty one beside the custom name.
    return carDisplayName(Settings::instance().customCarName(),
                          store() && store()->hasSession() ? store()->carName() : QString());
}

QString DetailPage::modelLine()
{
    return QStringLiteral("2024 款沃岚瑟梵 8 高能版 2.0T 自动御+ · 钻石银");
}

QString DetailPage::plate() const
{
    return store() && store()->hasSession() ? store()->plate() : QString();
}

QVariantList DetailPage::metricsList() const
{
    const QString fuel = status().fuelLevel();
    QVariantList list;
    for (const DetailMetric& metric : metrics(status())) {
        // The fuel figure is recognised by its label, so this text must stay the same as the one
        // in metrics(). If they differ, the gauge and the low mark vanish without an error.
        const bool isFuel = metric.label == u"油量";
        const auto gauge = isFuel ? VehicleFormat::fuelGaugeFraction(fuel) : std::nullopt;
        // A gauge of -1 tells the page to draw no bar, as for the other figures or a fuel level
        // that is not a number. A level of "15" gives gauge 0.15 and low true.
        list << QVariantMap{{QStringLiteral("label"), metric.label},
                            {QStringLiteral("value"), metric.value},
                            {QStringLiteral("unit"), metric.unit},
                            {QStringLiteral("gauge"), gauge.value_or(-1)},
                            {QStringLiteral("low"), isFuel && VehicleFormat::isFuelLow(fuel)}};
    }
    return list;
}

QVariantList DetailPage::tyres() const
{
    return VehicleFormat::tyreWheels(status());
}

bool DetailPage::hasTyres() const
{
    return !allMissing(status().tyrePressureValues());
}

bool DetailPage::isEmpty() const
{
    return metrics(status()).isEmpty() && !hasModules();
}

void DetailPage::refresh()
{
    // A second pull while one is running is dropped, so a single refresh from this page is under
    // way at a time.
    if (m_refreshing || !store())
        return;
    m_refreshing = true;
    emit refreshingChanged();
    // The refresh can outlast the page. The callback captures this weak pointer instead of the raw
    // one and leaves without touching a member once the page is gone.
    QPointer<DetailPage> self(this);
    startDetached(refreshFor(store(),
                             [self] {
                                 if (!self)
                                     return;
                                 self->m_refreshing = false;
                                 emit self->refreshingChanged();
                             }),
                  "detail page refresh");
}

void DetailPage::storeSwitched(AppStore*, AppStore* next)
{
    // The next store may be null when the page loses its store. The grid and the header are
    // updated in that case too, so they do not keep the previous car's texts.
    if (next)
        connect(next, &AppStore::sessionChanged, this, &DetailPage::headerChanged);
    updateModules();
    emit headerChanged();
}

void DetailPage::statusArrived()
{
    updateModules();
}

void DetailPage::updateModules()
{
    // The body cells come before the power cells, which fixes the order of the grid. Both lists
    // are built on every call; the model then drops them when the signature is unchanged.
    m_modules->update(statusSignature(status()), bodyModules(status()) + powerModules(status()));
}

QList<DetailMetric> DetailPage::metrics(const VehicleStatus& status)
{
    // The litres join the unit after a separator, so the value stays the bare percentage; when
    // there is no litres text the unit is just "%".
    QString fuelUnit = QStringLiteral("%");
    const QString litres = VehicleFormat::litres(status.fuelLevel());
    if (!litres.isEmpty())
        fuelUnit += QStringLiteral(" · ") + litres;
    const DetailMetric all[] = {
        {QStringLiteral("油量"), status.fuelLevel(), fuelUnit},
        {QStringLiteral("续航里程"), status.range(), QStringLiteral("km")},
        {QStringLiteral("总里程"), status.odometer(), QStringLiteral("km")},
        {QStringLiteral("平均油耗"), status.averageFuel(), QStringLiteral("L/100km")},
    };
    QList<DetailMetric> shown;
    // The table's order is the order of the tiles; a missing value closes its gap instead of
    // leaving an empty tile.
    for (const DetailMetric& metric : all)
        if (metric.value != kMissing)
            shown << metric;
    return shown;
}

QList<DetailModule> DetailPage::bodyModules(const VehicleStatus& status)
{
    const auto& names = VehicleFormat::wheelPositionNames();
    QList<DetailModule> modules;

    // With all four doors missing there is no cell at all, since "all closed" would claim
    // something the car did not report. Only the front right door open gives "右前门开启" with the
    // alert.
    if (!allMissing(status.doorOpenValues())) {
        QStringList open;
        for (int wheel = 0; wheel < 4; ++wheel)
            if (status.doorOpen(wheel))
                open << names[wheel] + QStringLiteral("门开启");
        modules << DetailModule{QStringLiteral("doors"), QStringLiteral("车门"),
                                open.isEmpty() ? QStringLiteral("全部关闭") : open.join(QStringLiteral("、")),
                                !open.isEmpty()};
    }
    if (!allMissing(status.windowValues())) {
        QStringList listed;
        for (int wheel = 0; wheel < 4; ++wheel) {
            const QString state = windowStateText(status.window(wheel));
            // Vented, opening and closing windows are listed as well as open ones. Front left open
            // and rear left vented give "左前窗打开、左后窗通风".
            if (state != kClosed && state != kMissing)
                listed << names[wheel] + QStringLiteral("窗") + state;
        }
        modules << DetailModule{QStringLiteral("windows"), QStringLiteral("车窗"),
                                listed.isEmpty() ? QStringLiteral("全部关闭") : listed.join(QStringLiteral("、")),
                                !listed.isEmpty()};
    }
    // The sunroof text comes ready from the status. It raises the alert unless it equals kClosed
    // exactly, so both sides must use the same wording.
    const QString sunroof = status.sunroofText();
    if (sunroof != kMissing)
        modules << DetailModule{QStringLiteral("sunroof"), QStringLiteral("天窗"), sunroof, sunroof != kClosed};
    if (status.trunkValue() != kMissing) {
        // A value other than "0" or "1" is shown as received and raises the alert, because the
        // alert tests for not closed: "7" reads "7" in the accent colour.
        const QString trunk = openClosedText(status.trunkValue());
        modules << DetailModule{QStringLiteral("trunk"), QStringLiteral("后备箱"), trunk, trunk != kClosed};
    }
    const QString lock = status.doorLockValue();
    // Only the two known lock values make a cell; anything else leaves it out rather than guessing
    // a state.
    if (lock == u"0" || lock == u"1")
        modules << DetailModule{QStringLiteral("lock"), QStringLiteral("车锁"),
                                lock == u"0" ? QStringLiteral("已锁") : QStringLiteral("未锁"), lock == u"1"};
    if (lock == u"0" || lock == u"1")
        modules << DetailModule{QStringLiteral("lights"), QStringLiteral("车灯"),
                                lock == u"1" ? QStringLiteral("已点亮") : QStringLiteral("已熄灭"), false};
    return modules;
}

QList<DetailModule> DetailPage::powerModules(const VehicleStatus& status)
{
    QList<DetailModule> modules;
    if (status.hoodValue() != kMissing) {
        const QString hood = openClosedText(status.hoodValue());
        modules << DetailModule{QStringLiteral("hood"), QStringLiteral("引擎盖"), hood, hood != kClosed};
    }
    if (status.engineValue() != kMissing) {
        // Any reported value but "0" counts as running, so a code other than "1" also shows the
        // engine as on.
        const bool running = status.engineValue() != u"0";
        modules << DetailModule{QStringLiteral("engine"), QStringLiteral("发动机"),
                                running ? QStringLiteral("运行中") : QStringLiteral("熄火"), running};
    }
    const QString air = status.airValue();
    if (air == u"0" || air == u"1")
        modules << DetailModule{QStringLiteral("air"), QStringLiteral("空调"),
                                air == u"0" ? QStringLiteral("已开启") : QStringLiteral("已关闭"), air == u"0"};
    return modules;
}

// Raw values are joined, not the finished texts. The separator keeps neighbours apart, so "1" then
// "0" differs from "10" then an empty value. A new cell in bodyModules or powerModules needs its
// source value added here, or the grid will not follow it.
QString DetailPage::statusSignature(const VehicleStatus& status)
{
    QStringList values;
    for (const QString& v : status.doorOpenValues())
        values << v;
    for (const QString& v : status.windowValues())
        values << v;
    values << status.sunroofValue() << status.sunroofAuxValue() << status.trunkValue() << status.doorLockValue()
           << status.hoodValue() << status.engineValue() << status.airValue();
    return values.join(u'|');
}
