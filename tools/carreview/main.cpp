// tovren-carreview [model.glb]
// Shows the car model dressed with the owner's paint and appearance settings under
// the studio lighting. Without an argument it shows the downloaded model, else the
// stand-in model beside this program.

#include "scene3d/modelstore/modelstore.h"
#include "scene3d/review/carreview.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)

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
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setInitialProperties({{QStringLiteral("source"), QUrl::fromLocalFile(path)}});
    window.setSource(CarReview::viewUrl());
    auto* review = window.rootObject() ? window.rootObject()->property("review").value<CarReview*>() : nullptr;
    if (!review) {
        std::fputs("车模视图无法创建\n", stderr);
        return 1;
    }
    // A file that gives no car ends the program with the reason.
    const auto stopOnError = [review] {
        if (review->status() != CarReview::Status::Error)
            return false;
        std::fprintf(stderr, "%s\n", qUtf8Printable(review->errorMessage()));
        return true;
    };
    if (stopOnError())
        return 1;
    QObject::connect(review, &CarReview::statusChanged, &app, [&] {
        if (stopOnError())
            QCoreApplication::exit(1);
    });
    window.resize(960, 600);
    window.show();
    return app.exec();
}
