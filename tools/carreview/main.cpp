// tovren-carreview [model.glb]
// Shows the car model dressed with the owner's paint and appearance settings under
// the studio lighting. Without an argument it shows the downloaded model, else the
// stand-in model beside this program.

#include "scene3d/modelstore/modelstore.h"
#include "scene3d/review/carreview.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuick3D>
#include <QQuickView>
#include <QSurfaceFormat>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));

    QString path = app.arguments().value(1);
    if (path.isEmpty())
        path = ModelStore::localURL().toLocalFile();
    if (path.isEmpty())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("models/solvane8.glb"));

    QQuickView window;
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(CarReview::viewUrl());
    if (!window.rootObject()) {
        std::fputs("车模视图无法创建\n", stderr);
        return 1;
    }
    CarReview review(window.rootObject());
    if (!review.load(path)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(review.errorMessage()));
        return 1;
    }
    window.resize(960, 600);
    window.show();
    return app.exec();
}
