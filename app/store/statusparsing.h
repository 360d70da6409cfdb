#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// How the store reads the values of the vehicle status.

// A status value as text: a non-empty string unchanged; an integer as its digits;
// another number as the shortest text that reads back as it; true and false as "1"
// and "0"; "-" for an empty string, null, undefined, a list or an object.
QString statusValueText(const QJsonValue& value);

// The whole text as a floating-point number in the C locale. Nothing for a text that
// starts with white space or NUL, or has anything after the number.
std::optional<double> parseStatusDouble(const QString& text);

// The whole text as decimal digits with an optional sign, within 64 bits.
std::optional<qint64> parseStatusInteger(const QString& text);
