// tovren-studioprobe: writes the studio lighting image as a Radiance HDR file, the
// input from which balsam bakes the light probe at build time.
//
//   tovren-studioprobe OUT.hdr

#include "scene3d/carstate/studiolighting.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tovren-studioprobe OUT.hdr\n");
        return 2;
    }
    QSaveFile out(args.first());
    if (!out.open(QIODevice::WriteOnly) || out.write(studioProbeHdr()) < 0 || !out.commit()) {
        std::fprintf(stderr, "tovren-studioprobe: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}
