#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Entries the cloud profile may leave out. Unlike the protected constants, which every
// profile must hold, each is read afresh when asked for.

// An entry's text, or nothing when the active profile has no such entry.
std::optional<QString> optionalConstant(const QString& name);

// The credit of the car model in use (the settings page's licence sheet): a line
// naming what the credit covers, an introduction, the work's title, its author, the
// source page (link text and address), the licence (name and address of its public
// page) and the changes made. A profile of a model that needs no credit leaves them
// out.
namespace modelCredit {
inline constexpr char summary[] = "modelCreditSummary";
inline constexpr char intro[] = "modelCreditIntro";
inline constexpr char title[] = "modelCreditTitle";
inline constexpr char author[] = "modelCreditAuthor";
inline constexpr char sourceText[] = "modelCreditSourceText";
inline constexpr char sourceURL[] = "modelCreditSourceURL";
inline constexpr char licenseName[] = "modelCreditLicenseName";
inline constexpr char licenseURL[] = "modelCreditLicenseURL";
inline constexpr char changes[] = "modelCreditChanges";
} // namespace modelCredit

// The address of the map provider's key console, which the map-key sheet shows and
// links to.
inline constexpr char amapKeyConsoleURLName[] = "amapKeyConsoleURL";

// Every optional entry's name, in the order above.
const QStringList& optionalConstantNames();
