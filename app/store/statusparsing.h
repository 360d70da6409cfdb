#pragma once

#include <QJsonValue>
#include <QString>

// A status value as text: a non-empty string unchanged; an integer as its digits;
// another number as the shortest text that reads back as it; true and false as "1"
// and "0"; "-" for an empty string, null, undefined, a list or an object.
QString statusValueText(const QJsonValue& value);
