// tovren-studioprobe: the studio light probe's build steps.
//
//   tovren-studioprobe OUT.hdr                 writes the studio lighting image as a
//                                              Radiance HDR file, balsam's input
//   tovren-studioprobe --shrink FACTOR IN.ktx OUT.ktx
//                                              writes balsam's probe scaled down by
//                                              FACTOR (a power of two)

#include "scene3d/carstate/studiolighting.h"
#include "studioprobe/probeshrink.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit())
        return true;
    std::fprintf(stderr, "tovren-studioprobe: cannot write %s\n", qPrintable(path));
    return false;
}

int shrink(int factor, const QString& in, const QString& out)
{
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tovren-studioprobe: cannot read %s\n", qPrintable(in));
        return 1;
    }
    const QByteArray shrunk = shrunkProbeKtx(file.readAll(), factor);
    if (shrunk.isEmpty()) {
        std::fprintf(stderr, "tovren-studioprobe: %s cannot be shrunk by %d\n", qPrintable(in), factor);
        return 1;
    }
    return writeFile(out, shrunk) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args.first() == QLatin1String("--shrink"))
        return shrink(args.at(1).toInt(), args.at(2), args.at(3));
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tovren-studioprobe OUT.hdr | --shrink FACTOR IN.ktx OUT.ktx\n");
        return 2;
    }
    return writeFile(args.first(), studioProbeHdr()) ? 0 : 1;
}
