/*
 * Loads, checks and produces cloud profiles, whose constants are XORed with two repeating
 * eight-byte tables. On the reading side, active() picks a path once, load() reads it and parse()
 * turns the bytes into a profile, from which scrambled() and descramble() give the texts. On the
 * producing side, scramblePlain() checks a clear-text profile and scrambledJson() writes the form
 * that parse() accepts. Both sides share the readers for JSON and tables and the list of required
 * names. Failures travel as message texts in a variant, and only active() ends the program over
 * one.
 */
#include "cloudcore/cloudprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::optional<QByteArray> decodeTable(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Sixteen hex digits make eight bytes, the length that xorTables counts on when it indexes
    // with i % 8.
    if (text.size() != 16)
        return std::nullopt;
    for (QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    // Without the abort option Qt skips characters that are not Base64, and a damaged constant
    // would load as different bytes instead of being refused.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// XOR undoes itself, so one routine serves both directions: 0x41 with table bytes 0x0F and 0xF0
// gives 0xBE, and 0xBE with the same two gives 0x41 again. Both tables must hold eight bytes; byte
// 9 of the input uses byte 1 of each.
QByteArray xorTables(const QByteArray& bytes, const QByteArray& a, const QByteArray& b)
{
    QByteArray out(bytes.size(), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = char(quint8(bytes[i]) ^ quint8(a[i % 8]) ^ quint8(b[i % 8]));
    return out;
}

struct Tables {
    QByteArray a;
    QByteArray b;
};

// The message leaves out which profile is meant; parse() and scramblePlain() each put their own
// prefix before it.
std::variant<Tables, QString> readTables(const QJsonObject& root)
{
    const auto a = decodeTable(root.value(u"tableA"));
    if (!a)
        return QStringLiteral("tableA 缺失或不是 16 位十六进制数");
    const auto b = decodeTable(root.value(u"tableB"));
    if (!b)
        return QStringLiteral("tableB 缺失或不是 16 位十六进制数");
    return Tables{*a, *b};
}

// Its messages are sentence endings that the callers complete, so a change of wording must still
// fit after both prefixes.
std::variant<QJsonObject, QString> readObject(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("不是有效的 JSON（%1）").arg(error.errorString());
    if (!doc.isObject())
        return QStringLiteral("顶层不是 JSON 对象");
    return doc.object();
}

} // namespace

const QStringList& CloudProfile::requiredNames()
{
    // The macro turns each entry of the .def file into its name as text. The same file defines the
    // ProtectedConstant objects, so an entry added there becomes required of every profile without
    // a change here.
    static const QStringList names = [] {
        QStringList list;
#define TOVREN_CONSTANT(name) list << QStringLiteral(#name);
#include "cloudcore/constants.def"
#undef TOVREN_CONSTANT
        return list;
    }();
    return names;
}

const QStringList& CloudProfile::optionalNames()
{
    static const QStringList names = [] {
        QStringList list;
#define TOVREN_CONSTANT(name) list << QStringLiteral(#name);
#include "cloudcore/optionalconstants.def"
#undef TOVREN_CONSTANT
        return list;
    }();
    return names;
}

std::variant<CloudProfile, QString> CloudProfile::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取云端配置文件 %1").arg(path);
    return parse(file.readAll(), path);
}

std::variant<CloudProfile, QString> CloudProfile::parse(const QByteArray& json, const QString& path)
{
    auto root = readObject(json);
    if (auto* error = std::get_if<QString>(&root))
        return QStringLiteral("云端配置文件 %1 %2").arg(path, *error);
    const QJsonObject object = std::get<QJsonObject>(root);

    auto tables = readTables(object);
    if (auto* error = std::get_if<QString>(&tables))
        return QStringLiteral("云端配置文件 %1：%2").arg(path, *error);

    CloudProfile profile;
    profile.m_tableA = std::get<Tables>(tables).a;
    profile.m_tableB = std::get<Tables>(tables).b;
    // A missing "constants", or one that is not an object, reads as empty here; the check of
    // required names below then reports the first one lacking.
    const QJsonObject constants = object.value(u"constants").toObject();
    // Every entry must decode, also one that is optional or that no list names; such entries are
    // kept.
    for (auto it = constants.begin(); it != constants.end(); ++it) {
        const auto bytes = it.value().isString() ? decodeBase64(it.value().toString()) : std::nullopt;
        if (!bytes)
            return QStringLiteral("云端配置文件 %1：常量 %2 不是有效的 Base64").arg(path, it.key());
        profile.m_constants.insert(it.key(), *bytes);
    }
    for (const QString& name : requiredNames()) {
        if (!profile.m_constants.contains(name))
            return QStringLiteral("云端配置文件 %1 缺少常量 %2").arg(path, name);
    }
    return profile;
}

QString CloudProfile::activePath()
{
    // A variable that is set but empty counts as not set.
    const QByteArray fromEnvironment = qgetenv("TOVREN_CLOUD_PROFILE");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString userProfile = configDir + QStringLiteral("/TovrenCar/cloud-profile.json");
    // With no config folder the path would begin at the file system's root, hence the test for
    // empty.
    if (!configDir.isEmpty() && QFileInfo::exists(userProfile))
        return userProfile;
    // The link is resolved to the real binary, so a start through a symbolic link still looks
    // beside the binary. The path is answered without a test that the file exists; load() reports
    // a missing one.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(executable).absolutePath() + QStringLiteral("/cloud-profile.json");
}

const CloudProfile& CloudProfile::active()
{
    static std::once_flag once;
    static CloudProfile profile;
    // Threads that arrive during the load wait for it. The failure path exits inside the guarded
    // block, so no caller gets the still empty static object back.
    std::call_once(once, [] {
        auto loaded = load(activePath());
        if (auto* error = std::get_if<QString>(&loaded)) {
            std::fprintf(stderr, "%s\n", error->toUtf8().constData());
            std::fflush(stderr);
            std::exit(78);
        }
        profile = std::move(std::get<CloudProfile>(loaded));
    });
    return profile;
}

std::optional<QByteArray> CloudProfile::scrambled(const QString& name) const
{
    // Nothing means the entry is absent; an entry with empty text answers an empty array instead,
    // and optionalConstant relies on the difference.
    const auto it = m_constants.constFind(name);
    if (it == m_constants.constEnd())
        return std::nullopt;
    return *it;
}

QString CloudProfile::descramble(const QByteArray& bytes) const
{
    // The default decoder replaces every invalid sequence with U+FFFD.
    return QString::fromUtf8(xorTables(bytes, m_tableA, m_tableB));
}

QByteArray CloudProfile::scramble(const QString& text) const
{
    return xorTables(text.toUtf8(), m_tableA, m_tableB);
}

// Both tables must be eight bytes: xorTables indexes up to 7, and parse() accepts only 16 hex
// digits.
QByteArray CloudProfile::scrambledJson(const QByteArray& tableA, const QByteArray& tableB,
                                       const QHash<QString, QString>& plain)
{
    // A temporary profile that lends its tables to scramble(); its constants stay empty.
    CloudProfile profile;
    profile.m_tableA = tableA;
    profile.m_tableB = tableB;
    QJsonObject constants;
    // The hash has no fixed order, but QJsonObject keeps its keys sorted, so equal input gives
    // equal output.
    for (auto it = plain.begin(); it != plain.end(); ++it)
        constants.insert(it.key(), QString::fromLatin1(profile.scramble(it.value()).toBase64()));
    QJsonObject root;
    root.insert(u"tableA", QString::fromLatin1(tableA.toHex()));
    root.insert(u"tableB", QString::fromLatin1(tableB.toHex()));
    root.insert(u"constants", constants);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::variant<QByteArray, QString> CloudProfile::scramblePlain(const QByteArray& plainJson)
{
    auto root = readObject(plainJson);
    if (auto* error = std::get_if<QString>(&root))
        return QStringLiteral("明文配置%1").arg(*error);
    const QJsonObject object = std::get<QJsonObject>(root);
    auto tables = readTables(object);
    if (auto* error = std::get_if<QString>(&tables))
        return QStringLiteral("明文配置：%1").arg(*error);

    QHash<QString, QString> plain;
    // As in parse(), a missing or wrongly typed member reads as empty and fails at the required
    // names.
    const QJsonObject values = object.value(u"plain").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.value().isString())
            return QStringLiteral("明文配置：常量 %1 不是文本").arg(it.key());
        plain.insert(it.key(), it.value().toString());
    }
    // Checked before writing, so that the tool does not produce a profile that parse() would
    // refuse for a missing name.
    for (const QString& name : requiredNames()) {
        if (!plain.contains(name))
            return QStringLiteral("明文配置缺少常量 %1").arg(name);
    }
    return scrambledJson(std::get<Tables>(tables).a, std::get<Tables>(tables).b, plain);
}
