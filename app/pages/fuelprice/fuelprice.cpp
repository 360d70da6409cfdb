/*
 * Turns a province's price page into a record of four price texts and a date, and moves such
 * records to and from JSON. Bytes enter at parseFuelPriceAnswer, which bounds and decodes them;
 * the two-argument parseFuelPricePage adds today's date, and the three-argument one does the
 * matching. Reading a page and reading JSON both end in isSane(), so neither returns a record
 * outside its bounds. A failure at any step gives an empty optional, not a half-filled record.
 */
#include "pages/fuelprice/fuelprice.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The record's fields with their JSON keys, in declaration order.
constexpr std::pair<const char*, QString OilPriceData::*> kFields[] = {
    {"province", &OilPriceData::province}, {"p92", &OilPriceData::p92}, {"p95", &OilPriceData::p95},
    {"p98", &OilPriceData::p98},           {"p0", &OilPriceData::p0},   {"date", &OilPriceData::date},
};

} // namespace

// Writes the fields as they are, without asking isSane(): a record with an empty price is written,
// but fromJson refuses it later. QJsonObject sorts its keys, so the text does not follow the order
// of kFields.
QByteArray OilPriceData::toJson() const
{
    QJsonObject object;
    // fromJson walks the same table, so a field added there is at once written here and required
    // there; text stored without the new key is then refused.
    for (const auto& [key, field] : kFields)
        object.insert(QLatin1String(key), this->*field);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool OilPriceData::isSane() const
{
    // Only the prices must match a pattern. The province and the date are bounded in length alone,
    // and may be empty.
    return isFuelPrice(p92) && isFuelPrice(p95) && isFuelPrice(p98) && isFuelPrice(p0)
        && province.size() <= maxTextLength && date.size() <= maxTextLength;
}

bool isFuelPrice(const QString& text)
{
    // \A and \z hold the whole text: with $ in place of \z, "7.85" followed by a line break would
    // pass. "7.", ".5", "-1" and the empty text all fail.
    static const QRegularExpression price(QStringLiteral("\\A[0-9]+(?:\\.[0-9]+)?\\z"));
    return text.size() <= OilPriceData::maxTextLength && price.match(text).hasMatch();
}

std::optional<OilPriceData> OilPriceData::fromJson(const QByteArray& json)
{
    // Checked before parsing, so that oversized text costs no parsing work.
    if (json.size() > maxJsonBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    OilPriceData data;
    for (const auto& [key, field] : kFields) {
        // A missing key gives an undefined value, which is not a string, so it is refused just
        // like a price stored as the number 7.85. Keys outside the table are ignored.
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        data.*field = value.toString();
    }
    if (!data.isSane())
        return std::nullopt;
    return data;
}

const QList<FuelPriceProvince>& fuelPriceProvinces()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. 山西 and 陕西 are both "shanxi" without tone marks, so the slug of 陕西 carries a suffix;
    // slugs cannot be derived from the names.
    static const QList<FuelPriceProvince> provinces = {
        {QStringLiteral("北京"), QStringLiteral("beijing")},
        {QStringLiteral("上海"), QStringLiteral("shanghai")},
        {QStringLiteral("天津"), QStringLiteral("tianjin")},
        {QStringLiteral("重庆"), QStringLiteral("chongqing")},
        {QStringLiteral("河北"), QStringLiteral("hebei")},
        {QStringLiteral("山西"), QStringLiteral("shanxi")},
        {QStringLiteral("内蒙古"), QStringLiteral("neimenggu")},
        {QStringLiteral("辽宁"), QStringLiteral("liaoning")},
        {QStringLiteral("吉林"), QStringLiteral("jilin")},
        {QStringLiteral("黑龙江"), QStringLiteral("heilongjiang")},
        {QStringLiteral("江苏"), QStringLiteral("jiangsu")},
        {QStringLiteral("浙江"), QStringLiteral("zhejiang")},
        {QStringLiteral("安徽"), QStringLiteral("anhui")},
        {QStringLiteral("福建"), QStringLiteral("fujian")},
        {QStringLiteral("江西"), QStringLiteral("jiangxi")},
        {QStringLiteral("山东"), QStringLiteral("shandong")},
        {QStringLiteral("河南"), QStringLiteral("henan")},
        {QStringLiteral("湖北"), QStringLiteral("hubei")},
        {QStringLiteral("湖南"), QStringLiteral("hunan")},
        {QStringLiteral("广东"), QStringLiteral("guangdong")},
        {QStringLiteral("广西"), QStringLiteral("guangxi")},
        {QStringLiteral("海南"), QStringLiteral("hainan")},
        {QStringLiteral("四川"), QStringLiteral("sichuan")},
        {QStringLiteral("贵州"), QStringLiteral("guizhou")},
        {QStringLiteral("云南"), QStringLiteral("yunnan")},
        {QStringLiteral("西藏"), QStringLiteral("xizang")},
        {QStringLiteral("陕西"), QStringLiteral("shanxi-3")},
        {QStringLiteral("甘肃"), QStringLiteral("gansu")},
        {QStringLiteral("青海"), QStringLiteral("qinghai")},
        {QStringLiteral("宁夏"), QStringLiteral("ningxia")},
        {QStringLiteral("新疆"), QStringLiteral("xinjiang")},
    };
    return provinces;
}

// The name must match exactly: "北京" gives "beijing", "北京市" gives nothing.
std::optional<QString> fuelPriceSlug(const QString& name)
{
    for (const FuelPriceProvince& province : fuelPriceProvinces())
        if (province.name == name)
            return province.slug;
    return std::nullopt;
}

QString fuelPriceUserAgent()
{
    return QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15");
}

std::optional<OilPriceData> parseFuelPricePage(const QString& page, const QString& province,
                                               const QString& fallbackDate)
{
    if (page.size() > maxFuelPricePageBytes)
        return std::nullopt;
    // \s and \d read Unicode spaces and digits, as the page's own engine does.
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    // Finds the price for one label. For 北京 and "92号汽油", a page holding "<dt>北京92号汽油</dt>
    // <dd>7.85" gives "7.85"; whatever follows the number is not looked at.
    const auto price = [&](const QString& label) -> std::optional<QString> {
        // The province goes in as it is, unescaped. The number is read whole, however
        // long: the record's sanity bounds its length.
        const QRegularExpression expression(
            QStringLiteral("<dt>") + province + label + QStringLiteral("</dt>\\s*<dd>([0-9]+(?:\\.[0-9]+)?)"),
            options);
        if (!expression.isValid())
            return std::nullopt;
        const QRegularExpressionMatch match = expression.match(page);
        // A match alone does not prove that a number was read: a "|" in the province splits the
        // expression into alternatives, and one without the group can match, which leaves the
        // start of group 1 at -1.
        if (!match.hasMatch() || match.capturedStart(1) < 0)
            return std::nullopt;
        return match.captured(1);
    };
    OilPriceData data;
    data.province = province;
    const std::pair<QString OilPriceData::*, const char*> fuels[] = {
        {&OilPriceData::p92, "92号汽油"},
        {&OilPriceData::p95, "95号汽油"},
        {&OilPriceData::p98, "98号汽油"},
        {&OilPriceData::p0, "0号柴油"},
    };
    for (const auto& [field, label] : fuels) {
        const auto found = price(QString::fromUtf8(label));
        if (!found)
            return std::nullopt;
        data.*field = *found;
    }

    // The search for the date starts at the marker, so a date earlier on the page is not taken for
    // the date of the prices.
    const qsizetype marker = page.indexOf(QStringLiteral("daota01_title"));
    if (marker >= 0) {
        static const QRegularExpression date(QStringLiteral("\\d{4}-\\d{1,2}-\\d{1,2}"), options);
        // Without a match captured(0) is a null string, so the isEmpty() test below covers both a
        // missing marker and a missing date. The text is kept as found: "2024-5-1" is not padded.
        data.date = date.match(page, marker).captured(0);
    }
    if (data.date.isEmpty())
        data.date = fallbackDate;
    // Catches what the expressions let through: a price of more than 32 characters, or a province
    // or fallback date that is too long.
    if (!data.isSane())
        return std::nullopt;
    return data;
}

std::optional<OilPriceData> parseFuelPricePage(const QString& page, const QString& province)
{
    // Gregorian with ASCII digits whatever the locale.
    return parseFuelPricePage(page, province, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

std::optional<OilPriceData> parseFuelPriceAnswer(const QByteArray& body, const QString& province)
{
    if (body.size() > maxFuelPricePageBytes)
        return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end an error; a decoder with state
    // would hold it back, waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that converts only when it is turned into a string. The type must
    // stay QString: with auto, hasError() would be asked before anything was decoded.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return parseFuelPricePage(text, province);
}
