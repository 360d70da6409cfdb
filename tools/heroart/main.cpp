// tovren-heroart OUT.png [MODEL.glb]
//
// Draws the hero picture of the car: the stand-in model beside this program (or
// MODEL) in the widget car picture's scene, at its default pose, in the default paint
// with the default appearance and lights, on a clear ground, cut by heroPicture(). The
// login page shows it at its head and a widget shows it until the app has stored a
// picture of its own. It needs a display (an X server) for OpenGL.
#include "heroart/heroframe.h"

#include "scene3d/carstate/carstate.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/widgetrender/widgetrenderjob.h"
#include "scene3d/widgetrender/widgetscene.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuick3D>
#include <QSurfaceFormat>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fputs("usage: tovren-heroart OUT.png [MODEL.glb]\n", stderr);
        return 2;
    }
    const QString model =
        args.value(1, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("models/solvane8.glb")));

    WidgetRenderJob job;
    job.request.modelURL = QUrl::fromLocalFile(model);
    job.request.paint = paintColor(PaintChoice::silver);
    job.request.lightCount = 3;

    QImage render;
    {
        const std::unique_ptr<QOffscreenSurface> surface = OffscreenRenderer::makeSurface();
        WidgetScenePainter painter(surface.get(), QUrl(QStringLiteral("qrc:/heroart/HeroScene.qml")));
        render = painter.paint(job);
    }
    if (render.isNull()) {
        std::fprintf(stderr, "the car could not be drawn from %s\n", qUtf8Printable(model));
        return 1;
    }
    const QImage picture = heroPicture(render);
    if (picture.isNull()) {
        std::fputs("the render shows no car\n", stderr);
        return 1;
    }
    if (!picture.save(args.first())) {
        std::fprintf(stderr, "%s could not be written\n", qUtf8Printable(args.first()));
        return 1;
    }
    return 0;
}
