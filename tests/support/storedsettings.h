#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

class QTemporaryDir;

// The settings as a test lays them out by hand: the stored value of one property,
// written as it is (also of a kind the property does not read), and a clean slate.
namespace storedsettings {

// Stores value under the property's key; an invalid value removes it.
void store(QByteArrayView property, const QVariant& value);
// What the file holds under the property's key; invalid when nothing.
QVariant stored(QByteArrayView property);
// Removes every stored setting.
void clear();

// A path below root where no folder can be made (a file stands there): settings
// located there can be neither read nor written, as on a full disk. Empty when the
// file could not be made.
QString unusableFolder(const QTemporaryDir& root);

} // namespace storedsettings
