#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// How numbers are read from the cloud's answers, stored records and status texts.
// One reader per kind of input; where two callers need different rules the rule is
// an argument, so that each rule is written once.

// How a JSON value becomes an integer.
enum class JsonInteger {
    // Answers of the cloud: a number truncated toward zero; true and false count as 1
    // and 0.
    Truncated,
    // Stored records: only a number with no fraction (1 and 1.0 alike); booleans are
    // not numbers.
    Whole,
};

// The integer of a JSON value under rule; nothing for any other value, for a number
// outside 64 bits and for one that breaks the rule.
std::optional<qint64> jsonIntegerValue(const QJsonValue& value, JsonInteger rule = JsonInteger::Truncated);

// A signed decimal integer: the whole text is an optional "+" or "-" and at least one
// ASCII digit, within 64 bits; no blanks anywhere.
std::optional<qint64> parseDecimalInteger(const QString& text);

// A floating-point number: the whole text is one number in the C locale. Nothing for
// a text that starts with white space or NUL, has anything after the number, or
// reads as infinite or not a number ("nan", "inf", "1e999").
std::optional<double> parseDecimalDouble(const QString& text);
