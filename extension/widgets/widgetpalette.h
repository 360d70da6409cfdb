/*
 * Hands three WidgetFace colours to QML as constant properties of a singleton; each getter
 * forwards to the function of the same name, so the values are defined in one place.
 */
#pragma once

#include "widgets/widgetface.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>

// The widget's fixed colours, for its QML.
class WidgetPalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor sub READ sub CONSTANT)
    Q_PROPERTY(QColor updatedGrey READ updatedGrey CONSTANT)

public:
    using QObject::QObject;
    static QColor ink() { return WidgetFace::ink(); }
    static QColor sub() { return WidgetFace::sub(); }
    static QColor updatedGrey() { return WidgetFace::updatedGrey(); }
};
