#pragma once

#include "async/cancellation.h"
#include "pages/fuelprice/fuelprice.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoroTask>

#include <chrono>
#include <optional>

class Settings;

// The detail page's fuel-price card (`FuelPriceCard`): today's prices in the chosen
// province ("app.oilProvince"), read from the province's page on the fuel-price site
// (the profile's optional fuelPriceBaseURL) and kept in "app.oilCache.v1" for the
// next visit. A load runs when the card starts and on every change of province; a
// change or the card's end cancels the running one, which then changes nothing.
class FuelPriceCard : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString province READ province NOTIFY provinceChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY changed)
    // The four cells: {label, price}, "0# 柴油", "92#", "95#", "98#".
    Q_PROPERTY(QVariantList prices READ prices NOTIFY changed)
    // "数据日期 …· 汽油价格网", with " · 离线缓存" while the record is the cached one.
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
    // Without a record: "油价加载中…" until a load has ended, then the failure text.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool stale READ stale NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // The names of the picker, in order.
    Q_PROPERTY(QStringList provinces READ provinces CONSTANT)

public:
    explicit FuelPriceCard(QObject* parent = nullptr);
    // Over `settings` in place of the process's.
    explicit FuelPriceCard(Settings& settings, QObject* parent = nullptr);
    ~FuelPriceCard() override;

    QString province() const;
    bool hasData() const { return m_data.has_value(); }
    std::optional<OilPriceData> data() const { return m_data; }
    QVariantList prices() const;
    QString dateLine() const;
    QString emptyText() const;
    bool stale() const { return m_stale; }
    bool loaded() const { return m_loaded; }
    static QStringList provinces();

    // A load's limit: 12 s unless set (tests).
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // The site's base address: the profile's fuelPriceBaseURL unless set (tests).
    void setBaseURL(const QString& base) { m_baseURL = base; }

    // The card came on screen: the first load.
    Q_INVOKABLE void start();
    // A row of the picker: stores the province, which starts a new load.
    Q_INVOKABLE void choose(const QString& province);

signals:
    void provinceChanged();
    void changed();
    // A load has ended, whatever its outcome (not a cancelled one).
    void loadEnded();

private:
    void restart();
    void finish();
    void show(const OilPriceData& data, bool stale);
    // The end of a load that got the page: its prices, or nothing when it held none.
    void read(const std::optional<OilPriceData>& parsed);
    static QCoro::Task<> load(QPointer<FuelPriceCard> card, QString province, QString baseURL,
                              std::chrono::milliseconds timeout, CancellationToken cancel);

    Settings& m_settings;
    std::optional<OilPriceData> m_data;
    bool m_stale = false;
    bool m_loaded = false;
    bool m_started = false;
    CancellationToken m_cancel;
    std::chrono::milliseconds m_timeout{std::chrono::seconds(12)};
    QString m_baseURL;
    QString m_loadProvince; // the province of the load last started
};
