// tovren-carreview                  the home page's 3D car area (the showcase) in a
//                                   window of the phone's size: the downloaded car
//                                   with the owner's settings, or the download
//                                   overlay while the model is not there
// tovren-carreview --review [FILE]  the model dressed in the owner's paint and
//                                   appearance under the studio lighting; without
//                                   FILE the downloaded model, else the stand-in
//                                   model beside this program
#include "scene3d/carreview.h"
#include "scene3d/modelstore/modelstore.h"
#include "shell/splash/splashdone.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tovren_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

namespace {

int review(QGuiApplication& app, QString path)
{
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

int showcase(QGuiApplication& app)
{
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Pages/CarShowcase.qml")));
    if (!window.rootObject()) {
        std::fputs("车模视图无法创建\n", stderr);
        return 1;
    }
    window.resize(390, 844);
    window.show();
    // Stands in for the splash screen's hand-over, which starts the drive-in.
    QTimer::singleShot(900, &app, [] { SplashDone::post(); });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--review"))
        return review(app, args.value(1));
    return showcase(app);
}
