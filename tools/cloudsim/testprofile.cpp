#include "cloudsim/testprofile.h"

#include "cloudcore/cloudprofile.h"
#include "cloudcore/constants.h"
#include "crypto/crypto.h"
#include "modelgen/carmodel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace {

const QStringList& constantNames()
{
    static const QStringList names = {
#define TOVREN_CONSTANT(name) QStringLiteral(#name),
#include "cloudcore/constants.def"
#include "cloudcore/optionalconstants.def"
#undef TOVREN_CONSTANT
    };
    return names;
}

// "skyvaneFindCar" -> {"skyvane", "Find", "Car"}; a run of capitals is one word
// ("updateURLKey" -> {"update", "URL", "Key"}) and digits stay with their word.
QStringList camelWords(const QString& name)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool upper = c.isUpper();
        const bool prevLower = i > 0 && (name[i - 1].isLower() || name[i - 1].isDigit());
        const bool nextLower = i + 1 < name.size() && name[i + 1].isLower();
        const bool prevUpper = i > 0 && name[i - 1].isUpper();
        if (!word.isEmpty() && upper && (prevLower || (prevUpper && nextLower))) {
            words.append(word);
            word.clear();
        }
        word.append(c);
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QString kebab(const QString& name)
{
    return camelWords(name).join(u'-').toLower();
}

QByteArray randomBytes(int count)
{
    const auto bytes = Crypto::randomBytes(count);
    if (!bytes)
        qFatal("TestProfile: the random source failed");
    return *bytes;
}

// Test key material: the small bias of the modulo does not matter here.
QString randomAlphanumeric(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (const char byte : randomBytes(length))
        out.append(QLatin1Char(alphabet[quint8(byte) % (sizeof(alphabet) - 1)]));
    return out;
}

QString valueFor(const QString& name, quint16 port)
{
    static const QHash<QString, QString> fixed = {
        // Used both as header names and as JSON members.
        {QStringLiteral("userIdName"), QStringLiteral("uid_n")},
        {QStringLiteral("timestampName"), QStringLiteral("ts_n")},
        {QStringLiteral("nonceName"), QStringLiteral("nonce_n")},
        {QStringLiteral("signatureName"), QStringLiteral("sign_n")},
        {QStringLiteral("vehicleListSuffix"), QStringLiteral("/vehicles")},
        {QStringLiteral("checkinQueryPrefix"), QStringLiteral("cq-")},
    };
    if (const auto it = fixed.constFind(name); it != fixed.constEnd())
        return *it;
    // The stand-in car model, as the fake cloud serves it.
    if (name == u"modelDownloadBaseURL")
        return QStringLiteral("http://127.0.0.1:%1/models/").arg(port);
    // The fuel-price pages of the provinces, under one folder.
    if (name == u"fuelPriceBaseURL")
        return QStringLiteral("http://127.0.0.1:%1/fuel-prices/").arg(port);
    // The optional services, all served by the fake cloud.
    if (name == u"mapTileTemplate")
        return QStringLiteral("http://127.0.0.1:%1/map-tiles/{z}/{x}/{y}.png").arg(port);
    if (name == u"navigationWebHost")
        return QStringLiteral("127.0.0.1:%1").arg(port);
    if (name == u"modelFileName")
        return QStringLiteral("solvane8.glb");
    if (name == u"modelByteCount") {
        static const qsizetype byteCount = buildCarGlb(CarVariant::Complete).size();
        return QString::number(byteCount);
    }
    if (name == u"modelSha256") {
        static const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(buildCarGlb(CarVariant::Complete), QCryptographicHash::Sha256).toHex());
        return hash;
    }
    if (name == u"ascSigningKey" || name == u"skyvaneRequestTokenKey")
        return randomAlphanumeric(32);
    if (name == u"checkinKeyBase64")
        return QString::fromLatin1(Crypto::base64Encode(randomBytes(32)));

    auto stem = [&name](QStringView suffix) { return name.left(name.size() - suffix.size()); };
    // The widget's command code derives its asc base from this one by dropping the
    // last 7 characters ("/asd-v1").
    if (name == u"asdBaseURL")
        return QStringLiteral("http://127.0.0.1:%1/quellar/asd-v1").arg(port);
    if (name.endsWith(u"BaseURL"))
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(kebab(stem(u"BaseURL")));
    if (name.endsWith(u"Path"))
        return u'/' + kebab(stem(u"Path"));
    if (name.endsWith(u"Header")) {
        QStringList words = camelWords(stem(u"Header"));
        for (QString& word : words)
            word = word.left(1).toUpper() + word.mid(1).toLower();
        return QStringLiteral("X-") + words.join(u'-');
    }
    if (name.contains(u"Value"))
        return QStringLiteral("v-") + kebab(QString(name).remove(QStringLiteral("Value")));

    // A member, query or status name: snake case with the last word cut to its
    // initial and digits ("Key1" -> "k1"), so the text never equals the constant's
    // own name.
    QStringList words = camelWords(name);
    for (QString& word : words)
        word = word.toLower();
    if (words.size() == 1)
        return words.first() + QStringLiteral("_v");
    QString& last = words.last();
    last = last.left(1) + last.mid(1).remove(QRegularExpression(QStringLiteral("\\D")));
    return words.join(u'_');
}

// The invented values must be told apart by routing and by tests.
void checkValues(const QHash<QString, QString>& plain)
{
    QHash<QString, QString> owner;
    for (auto it = plain.begin(); it != plain.end(); ++it) {
        if (owner.contains(*it))
            qFatal("TestProfile: %s and %s share the value %s", qPrintable(owner.value(*it)), qPrintable(it.key()),
                   qPrintable(*it));
        owner.insert(*it, it.key());
    }
    for (auto a = plain.begin(); a != plain.end(); ++a) {
        if (!a.key().endsWith(u"Path"))
            continue;
        for (auto b = plain.begin(); b != plain.end(); ++b) {
            if (a != b && b.key().endsWith(u"Path") && b->startsWith(*a))
                qFatal("TestProfile: path %s is a prefix of %s", qPrintable(*a), qPrintable(*b));
        }
    }
    if (plain.value(QStringLiteral("pinVerifyPath")).contains(plain.value(QStringLiteral("pinPublicKeyPath"))))
        qFatal("TestProfile: pinPublicKeyPath is part of pinVerifyPath");
}

} // namespace

TestProfile TestProfile::generate(quint16 port)
{
    TestProfile profile;
    // The model's credit and the key console are given their true values below.
    const QStringList givenBelow = {
        QString::fromLatin1(constants::modelCreditSummary.name()),
        QString::fromLatin1(constants::modelCreditIntro.name()),
        QString::fromLatin1(constants::modelCreditTitle.name()),
        QString::fromLatin1(constants::modelCreditAuthor.name()),
        QString::fromLatin1(constants::modelCreditSourceText.name()),
        QString::fromLatin1(constants::modelCreditSourceURL.name()),
        QString::fromLatin1(constants::modelCreditLicenseName.name()),
        QString::fromLatin1(constants::modelCreditLicenseURL.name()),
        QString::fromLatin1(constants::modelCreditChanges.name()),
        QString::fromLatin1(constants::amapKeyConsoleURL.name()),
    };
    for (const QString& name : constantNames())
        if (!givenBelow.contains(name))
            profile.plain.insert(name, valueFor(name, port));
    checkValues(profile.plain);
    // The stand-in model is the project's own, generated by its tools: the credit says
    // so and names no outside source or licence.
    profile.plain.insert(QString::fromLatin1(constants::modelCreditSummary.name()), QStringLiteral("车模来源说明"));
    profile.plain.insert(QString::fromLatin1(constants::modelCreditIntro.name()),
                         QStringLiteral("App 里的 3D 车模是本项目的生成工具做出的替身模型，随本项目一同授权，"
                                        "没有外部来源。"));
    profile.plain.insert(QString::fromLatin1(constants::modelCreditTitle.name()), QStringLiteral("瑟梵8 替身模型（程序生成）"));
    profile.plain.insert(QString::fromLatin1(constants::modelCreditAuthor.name()), QStringLiteral("本项目"));
    profile.plain.insert(QString::fromLatin1(constants::modelCreditChanges.name()), QStringLiteral("无：车模直接由生成工具产出。"));
    profile.plain.insert(QString::fromLatin1(constants::amapKeyConsoleURL.name()),
                         QStringLiteral("http://127.0.0.1:%1/amap-console").arg(port));

    // Tables whose XOR has no zero byte, so no byte of a value is stored unchanged.
    profile.tableA = randomBytes(8);
    profile.tableB = randomBytes(8);
    for (int i = 0; i < 8; ++i) {
        while (profile.tableB[i] == profile.tableA[i])
            profile.tableB[i] = randomBytes(1)[0];
    }
    const auto keyPair = Crypto::generateRsaKeyPair(2048);
    if (!keyPair)
        qFatal("TestProfile: RSA key generation failed");
    profile.privateKeyPem = keyPair->privateKeyPem;
    profile.publicKeySpkiDer = keyPair->publicKeySpkiDer;
    return profile;
}

QByteArray TestProfile::scrambledJson() const
{
    return CloudProfile::scrambledJson(tableA, tableB, plain);
}

bool TestProfile::writeTo(const QString& dir) const
{
    const QDir target(dir);
    if (!QDir().mkpath(target.absolutePath()))
        return false;

    QSaveFile profileFile(target.filePath(QString::fromLatin1(profileFileName)));
    if (!profileFile.open(QIODevice::WriteOnly) || profileFile.write(scrambledJson()) < 0 || !profileFile.commit())
        return false;

    // Created afresh so the owner-only permissions hold from the first byte.
    const QString keyPath = target.filePath(QString::fromLatin1(keyFileName));
    QFile::remove(keyPath);
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return keyFile.write(privateKeyPem) == privateKeyPem.size();
}
