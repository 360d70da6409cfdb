#pragma once

// Where a widget car picture goes: the PNG file "widget-car.png" in the app group's
// container, replaced atomically, and a JPEG copy in the shared keychain item
// "widget.carImage.v1", written in the background when its bytes change; then every widget
// timeline is asked to reload. Failures are quiet: a picture that cannot be encoded
// or written leaves the previous one in place. Callable from any thread.

#include "cloudcore/sharedstore.h" // kWidgetCarImageFile, kWidgetCarImageKeychainKey

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The picture as the keychain keeps it: at most 768 pixels wide (a wider one is
// scaled to 768 by its height in proportion, halves rounded away from zero),
// opaque, JPEG at quality 72. Nothing for a null picture.
std::optional<QByteArray> widgetJPEGData(const QImage& picture);

// The file's path in the container; empty when there is no container.
QString widgetCarImagePath();

// Writes both copies and asks the widgets to reload.
void writeWidgetPicture(const QImage& picture);
