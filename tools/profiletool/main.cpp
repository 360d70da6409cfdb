// tovren-profile: makes cloud profiles.
//
//   tovren-profile scramble PLAIN.json OUT.json   plain profile -> stored (scrambled) form
//   tovren-profile generate --port N DIR          test profile and fake-cloud key into DIR

#include "cloudcore/cloudprofile.h"
#include "cloudsim/testprofile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <variant>

namespace {

// Hands back the exit code 1, so that callers can report and leave in a single return statement;
// usage() goes through it too.
int fail(const QString& message)
{
    std::fprintf(stderr, "tovren-profile: %s\n", qPrintable(message));
    return 1;
}

int usage()
{
    return fail(QStringLiteral("usage: tovren-profile scramble PLAIN.json OUT.json\n"
                               "       tovren-profile generate --port N DIR"));
}

// The result is a variant: a QString holds the error message, a QByteArray the stored form. OUT is
// opened only once scrambling has succeeded, so a rejected input leaves an existing output file
// alone.
int scramble(const QString& plainPath, const QString& outPath)
{
    QFile in(plainPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(plainPath));
    const auto scrambled = CloudProfile::scramblePlain(in.readAll());
    if (const auto* error = std::get_if<QString>(&scrambled))
        return fail(*error);
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(std::get<QByteArray>(scrambled)) < 0 || !out.commit())
        return fail(QStringLiteral("cannot write %1").arg(outPath));
    return 0;
}

int generate(const QString& portText, const QString& dir)
{
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // Checked before the cast to quint16, which would wrap: 65537 would turn into port 1. Text
    // that isn't a number leaves ok false, and port 0 is refused as well.
    if (!ok || port == 0 || port > 65535)
        return fail(QStringLiteral("invalid port %1").arg(portText));
    if (!TestProfile::generate(quint16(port)).writeTo(dir))
        return fail(QStringLiteral("cannot write the profile into %1").arg(dir));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The argument count is tested before any element is read, and it must match exactly: one
    // extra argument falls through to usage().
    if (args.size() == 3 && args[0] == u"scramble")
        return scramble(args[1], args[2]);
    if (args.size() == 4 && args[0] == u"generate" && args[1] == u"--port")
        return generate(args[2], args[3]);
    return usage();
}
