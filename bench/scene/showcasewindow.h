#pragma once

// The home page's 3D car area (CarShowcase.qml) in a window of the phone's size, with
// the splash handed over and the drive-in already played in this run, so the car
// turns at home once its model file is there.
#include "scene3d/motion/introgate.h"
#include "shell/splash/splashdone.h"

#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>

namespace benchscene {

// Windows drawn without samples of their own, as the app's (the car's view takes its
// own where the renderer is not a software one), each frame as soon as it is asked
// for (no waiting for the display's refresh). After the QGuiApplication is made.
inline void drawUnpaced()
{
    QSurfaceFormat format = QQuick3D::idealSurfaceFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
}

// Shows the showcase in `window`; its root item, or null when it does not load.
inline QQuickItem* showShowcase(QQuickView& window)
{
    SplashDone::post();
    IntroGate::process().markPlayed();
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Pages/CarShowcase.qml")));
    QQuickItem* root = window.rootObject();
    if (!root)
        return nullptr;
    window.resize(390, 844);
    window.show();
    return root;
}

} // namespace benchscene
