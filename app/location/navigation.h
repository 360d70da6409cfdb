#pragma once

#include <QList>
#include <QString>

#include <functional>

// One map app that can take the owner to the car: its name in the dialog, the link
// that starts its navigation, and a web address for when the app refuses the link.
struct NavOption {
    QString id;
    QString name;
    QString url;
    QString fallback; // empty: none

    bool operator==(const NavOption&) const = default;
};

namespace Navigation {

// Whether the desktop opens addresses of a scheme; canOpenScheme by default.
using SchemeProbe = std::function<bool(const QString& scheme)>;

// The destination name as the links carry it: the place name when there is one, else
// the car's name, else "我的车辆"; percent-encoded as a query value, so that "&", "="
// "+" and "#" in it stay part of the name.
QString destinationName(const QString& address, const QString& carName);

// Every row of the table, whether an app takes it or not, in table order; the Apple
// row's fallback on webHost (none when webHost is empty).
QList<NavOption> allOptions(const QString& encodedName, double lat, double lon, const QString& webHost);

// The rows to offer: those whose app the desktop has, and those that carry a web
// fallback; in table order.
QList<NavOption> buildNavOptions(const QString& encodedName, double lat, double lon, const QString& webHost,
                                 const SchemeProbe& canOpen = {});

// Opens the option's link; when nothing takes it, its fallback. False when neither
// was opened.
bool open(const NavOption& option);

} // namespace Navigation
