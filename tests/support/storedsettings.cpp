/*
 * Writes and reads a test's settings straight in the standard Defaults, with each property name
 * first turned into its storage key by Settings.
 */
#include "support/storedsettings.h"

#include "defaults/defaults.h"
#include "preferences/settings.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QString keyOf(QByteArrayView property)
{
    const QString key = Settings::storedKey(property);
    // An unknown property aborts the test program, so a misspelt name cannot pass as a setting
    // with nothing stored.
    if (key.isEmpty())
        qFatal("no setting is named %s", property.data());
    return key;
}

} // namespace

void storedsettings::store(QByteArrayView property, const QVariant& value)
{
    const bool written = value.isValid() ? Defaults::standard().setValue(keyOf(property), value)
                                         : Defaults::standard().remove(keyOf(property));
    if (!written)
        qFatal("the settings file could not be written");
}

QVariant storedsettings::stored(QByteArrayView property)
{
    return Defaults::standard().value(keyOf(property));
}

void storedsettings::clear()
{
    // Only the keys Settings lists are removed; anything else in the store stays.
    for (const QString& key : Settings::storedKeys())
        Defaults::standard().remove(key);
}

QString storedsettings::unusableFolder(const QTemporaryDir& root)
{
    const QString path = root.filePath(QStringLiteral("unusable-folder"));
    QFile file(path);
    // Opening for writing creates the file, and it outlives the QFile, so it keeps blocking the
    // path.
    return file.open(QIODevice::WriteOnly) ? path : QString();
}
