#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Local fuel prices as the detail page shows them: one province's record, the
// provinces the page offers with the slugs of their pages, and the reading of a
// province's page. No network, no settings.

// The prices of one province. Each price is the text found on the page, never a
// number; the date is the page's or the day it was read. A record is sane when each
// price isFuelPrice() and the province and date are short texts; no other is read.
// Every text of a sane record is at most maxTextLength long.
struct OilPriceData {
    QString province;
    QString p92;
    QString p95;
    QString p98;
    QString p0; // 0 diesel
    QString date;

    bool operator==(const OilPriceData&) const = default;

    // The longest text a record holds: province, price or date.
    static constexpr qsizetype maxTextLength = 32;
    // The longest JSON text fromJson reads: a sane record is far shorter.
    static constexpr qsizetype maxJsonBytes = 1024;

    bool isSane() const;

    // JSON with the six field names as keys, each a string.
    QByteArray toJson() const;
    // Nothing unless the text, at most maxJsonBytes long, is a JSON object holding all
    // six keys with string values that make a sane record.
    static std::optional<OilPriceData> fromJson(const QByteArray& json);
};

// A price as the page gives one in yuan a litre: one or more digits, with a point and
// more digits or not, at most OilPriceData::maxTextLength long (the bound a hostile
// page meets).
bool isFuelPrice(const QString& text);

// A province the card offers: its name as shown and stored, and its page's slug.
struct FuelPriceProvince {
    QString name;
    QString slug;
};

// The 31 provinces in the picker's order.
const QList<FuelPriceProvince>& fuelPriceProvinces();
// The slug of the first province named `name`; nothing for a name not in the table.
std::optional<QString> fuelPriceSlug(const QString& name);

// The User-Agent the page is asked for with.
QString fuelPriceUserAgent();

// The longest province page read, in bytes (or characters once decoded): a page is
// some tens of kilobytes.
inline constexpr qsizetype maxFuelPricePageBytes = 1024 * 1024;

// Reads the four prices of `province` and the date from a province's page: each price
// after "<dt>" + province + label + "</dt>", the date as the first yyyy-M-d from the
// marker "daota01_title" on; without marker or date, `fallbackDate`. A price is all
// the digits there, with a point and the digits after it when it has any ("7." reads
// 7). Nothing when a price is missing or longer than a fuel price is (isFuelPrice),
// the page is longer than maxFuelPricePageBytes, or the province makes no valid
// expression or a record that is not sane.
std::optional<OilPriceData> parseFuelPricePage(const QString& page, const QString& province,
                                               const QString& fallbackDate);
// The same with today's local date, "yyyy-MM-dd", as the fallback.
std::optional<OilPriceData> parseFuelPricePage(const QString& page, const QString& province);
// The page as the site answers it: nothing unless it is at most maxFuelPricePageBytes
// of UTF-8 that parseFuelPricePage reads.
std::optional<OilPriceData> parseFuelPriceAnswer(const QByteArray& body, const QString& province);
