/*
 * Loads and shows the fuel prices of one province at a time. A load first shows the cached record
 * if it belongs to the province, then fetches the page, parses it on a worker and replaces the
 * record. Each load has its own cancellation token, checked after each wait, so an outdated load
 * cannot write into the card. Loads begin only after start(), and later ones come from the
 * settings' change signal.
 */
#include "pages/detail/fuelpricecard.h"

#include "async/detached.h"
#include "async/whenfinished.h"
#include "cloudcore/constants.h"
#include "net/http.h"
#include "preferences/settings.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

FuelPriceCard::FuelPriceCard(QObject* parent) : FuelPriceCard(Settings::instance(), parent) { }

FuelPriceCard::FuelPriceCard(Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_baseURL(constants::fuelPriceBaseURL())
{
    // The signal comes for changes made anywhere, not just through choose(). Before start() it
    // only updates the shown name, and start() then reads the province itself.
    connect(&m_settings, &Settings::oilProvinceChanged, this, [this] {
        emit provinceChanged();
        // Only another province starts again.
        if (m_started && province() != m_loadProvince)
            restart();
    });
}

FuelPriceCard::~FuelPriceCard()
{
    // Stops the running request; its coroutine sees the cancelled token and ends without using the
    // card.
    m_cancel.cancel();
}

QString FuelPriceCard::province() const
{
    return m_settings.oilProvince();
}

QVariantList FuelPriceCard::prices() const
{
    // An empty list without a record, so the page falls back to emptyText.
    if (!m_data)
        return {};
    const auto cell = [](const char* label, const QString& price) {
        return QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)}, {QStringLiteral("price"), price}};
    };
    return {cell("0# 柴油", m_data->p0), cell("92#", m_data->p92), cell("95#", m_data->p95), cell("98#", m_data->p98)};
}

QString FuelPriceCard::dateLine() const
{
    if (!m_data)
        return QString();
    return QStringLiteral("数据日期 ") + m_data->date + QStringLiteral(" · 汽油价格网")
        + (m_stale ? QStringLiteral(" · 离线缓存") : QString());
}

QString FuelPriceCard::emptyText() const
{
    // The failure text waits for the end of a load, so a slow network still reads as loading.
    return m_loaded ? QStringLiteral("油价暂时拉不到，联网后重进本页再试") : QStringLiteral("油价加载中…");
}

QStringList FuelPriceCard::provinces()
{
    QStringList names;
    for (const FuelPriceProvince& province : fuelPriceProvinces())
        names << province.name;
    return names;
}

void FuelPriceCard::start()
{
    if (m_started)
        return;
    // Set before the load and not reset, so coming on screen again does not fetch again.
    m_started = true;
    restart();
}

void FuelPriceCard::choose(const QString& province)
{
    // Only the setting is written; the reload follows from its change signal, so choosing the
    // present province starts none.
    m_settings.setOilProvince(province);
}

void FuelPriceCard::restart()
{
    // The old token is cancelled before it is replaced: the running load holds a copy of it, while
    // the new load needs one that is not cancelled.
    m_cancel.cancel();
    m_cancel = CancellationToken();
    // What was shown belongs to the province before.
    m_data.reset();
    m_stale = false;
    m_loaded = false;
    // Tells the page about the emptied card before the load begins, so the former province's
    // prices do not stand under the new name.
    emit changed();
    m_loadProvince = province();
    startDetached(load(this, m_loadProvince, m_baseURL, m_timeout, m_cancel), "fuel prices");
}

void FuelPriceCard::finish()
{
    m_loaded = true;
    emit changed();
    emit loadEnded();
}

void FuelPriceCard::show(const OilPriceData& data, bool stale)
{
    // Leaves m_loaded alone: a cached record can be on screen while the fetch still runs.
    m_data = data;
    m_stale = stale;
    emit changed();
}

// Arguments are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<> FuelPriceCard::load(QPointer<FuelPriceCard> card, QString province, QString baseURL,
                                  std::chrono::milliseconds timeout, CancellationToken cancel)
{
    // The last good record, when it is this province's.
    if (const auto cached = OilPriceData::fromJson(Settings::instance().oilCache().toUtf8());
        cached && cached->province == province)
        card->show(*cached, true);

    const std::optional<QString> slug = fuelPriceSlug(province);
    const QUrl url(baseURL + slug.value_or(QString()) + QLatin1String(".shtml"));
    // A province without a slug, an empty base address or an invalid URL ends the load at once,
    // keeping a cached record that is already shown.
    if (!slug || baseURL.isEmpty() || !url.isValid()) {
        card->finish();
        co_return;
    }

    const QList<QPair<QByteArray, QByteArray>> headers{{QByteArray("User-Agent"), fuelPriceUserAgent().toUtf8()}};
    std::optional<Http::Reply> reply;
    // A transport error leaves the reply empty, which is handled below, after the cancellation
    // check; other exceptions are not caught here.
    try {
        reply = co_await Http::send(url, QByteArray("GET"), headers, std::nullopt, timeout, cancel);
    } catch (const TransportError&) {
    }
    // Cancelled by a change of province or by the card's end: nothing changes.
    if (!card || cancel.isCancelled())
        co_return;
    if (!reply) {
        card->finish();
        co_return;
    }

    // Read on a worker: a hostile page takes its time, not the window's. The outcome
    // goes to the card while it lives and the load is still its own.
    whenFinished(
        QtConcurrent::run([body = std::move(reply->body), province] { return parseFuelPriceAnswer(body, province); }),
        card.data(), [card = card.data(), cancel](const std::optional<OilPriceData>& parsed) {
            // Checked again because the province can change while the worker parses; the late
            // result is then dropped and the newer load reports its own end.
            if (!cancel.isCancelled())
                card->read(parsed);
        });
}

void FuelPriceCard::read(const std::optional<OilPriceData>& parsed)
{
    // When nothing was parsed, both the shown record and the stored cache stay as they were, so a
    // cached record keeps its offline mark and only the loading state ends.
    if (parsed) {
        show(*parsed, false);
        m_settings.setOilCache(QString::fromUtf8(parsed->toJson()));
    }
    finish();
}
