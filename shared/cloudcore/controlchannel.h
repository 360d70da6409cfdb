#pragma once

#include <QString>

#include <optional>

// The command channel of an account's car: the app's session and the widget's
// credentials both carry it, and both store it as its raw value.
enum class ControlChannel { skyvane, asc };

QString controlChannelRawValue(ControlChannel channel);
// Nothing for any text but the two raw values.
std::optional<ControlChannel> controlChannelFromRaw(const QString& raw);
