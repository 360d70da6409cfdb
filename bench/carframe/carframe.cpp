// bench-carframe BEFORE.glb AFTER.glb [ROUNDS]
//
// Frame time of the review view (960 x 600, 4x multisampling, the studio
// lighting) for two model files, measured side by side in one run: in each of
// ROUNDS rounds (default 10) each file is loaded, drawn a few frames to settle and
// then timed over 20 frames, the two files taking turns so that a drifting
// machine affects both alike. Between frames the car turns by half a degree, so
// that every frame is drawn afresh, and every frame is read back in full: a
// frame's time is the whole work of one picture.
//
// Prints each file's median, fastest and slowest frame, the ratio of the medians
// (AFTER / BEFORE), the median of the rounds' own ratios (each round's AFTER
// median over its BEFORE median, which a machine whose load changes from round
// to round disturbs least), and the OpenGL renderer that drew them.

#include "scene3d/carreview.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/scene/scenenodes.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuick3D>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)

namespace {

constexpr int settleFrames = 3;
constexpr int timedFrames = 20;

struct Model {
    QString path;
    qint64 bytes = 0;
    std::vector<double> frameMs;
    std::vector<double> roundMedians;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Shows the file in the view and waits until the car is built; false when it gives
// no car within a minute.
bool show(QQuickItem* root, CarReview& review, const QString& path)
{
    root->setProperty("source", QUrl());
    root->setProperty("source", QUrl::fromLocalFile(path));
    const QDeadlineTimer deadline(60'000);
    while (review.status() == CarReview::Status::Loading && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return review.status() == CarReview::Status::Ready;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat::setDefaultFormat(QQuick3D::idealSurfaceFormat(4));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    const int rounds = args.size() > 2 ? args[2].toInt() : 10;
    if (args.size() < 2 || rounds < 1) {
        err << "usage: bench-carframe BEFORE.glb AFTER.glb [ROUNDS]\n";
        return 2;
    }

    OffscreenRenderer renderer;
    if (!renderer.isValid()) {
        err << "no OpenGL context: run under an X display (bench/run.sh does)\n";
        return 1;
    }
    QQuickItem* root = renderer.loadContent(CarReview::viewUrl());
    CarReview* review = root ? root->property("review").value<CarReview*>() : nullptr;
    if (!review) {
        err << "the review view did not load\n";
        return 1;
    }

    std::vector<Model> models(2);
    for (int i = 0; i < 2; ++i) {
        models[size_t(i)].path = args[i];
        models[size_t(i)].bytes = QFile(args[i]).size();
    }
    for (int round = 0; round < rounds; ++round) {
        for (Model& model : models) {
            if (!show(root, *review, model.path)) {
                err << model.path << ": " << review->errorMessage() << "\n";
                return 1;
            }
            for (int k = 0; k < settleFrames; ++k)
                renderer.render();
            std::vector<double> times;
            for (int k = 0; k < timedFrames; ++k) {
                setRotation(review->car(), QQuaternion::fromAxisAndAngle(0, 1, 0, 0.5f * float(k + 1)));
                QElapsedTimer timer;
                timer.start();
                const QImage frame = renderer.render();
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                if (frame.isNull()) {
                    err << "a frame failed to render\n";
                    return 1;
                }
            }
            model.frameMs.insert(model.frameMs.end(), times.begin(), times.end());
            model.roundMedians.push_back(median(times));
        }
    }

    QString gl = QStringLiteral("unknown");
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        gl = QString::fromLatin1(reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER)));
    out << "renderer: " << gl << "\n";
    out << "frames: " << rounds << " rounds x " << timedFrames << " per file, 960 x 600, 4x multisampling\n";
    for (const Model& model : models) {
        const auto [fastest, slowest] = std::minmax_element(model.frameMs.begin(), model.frameMs.end());
        out << QString::asprintf("%-44s %9lld bytes  median %7.2f ms  (fastest %.2f, slowest %.2f)\n",
                                 qPrintable(model.path), static_cast<long long>(model.bytes), median(model.frameMs),
                                 *fastest, *slowest);
    }
    std::vector<double> roundRatios;
    for (int round = 0; round < rounds; ++round)
        roundRatios.push_back(models[1].roundMedians[size_t(round)] / models[0].roundMedians[size_t(round)]);
    const auto [lowest, highest] = std::minmax_element(roundRatios.begin(), roundRatios.end());
    out << QString::asprintf("ratio after / before: %.2f of the medians, %.2f of the rounds (from %.2f to %.2f)\n",
                             median(models[1].frameMs) / median(models[0].frameMs), median(roundRatios), *lowest,
                             *highest);
    return 0;
}
