#include "TovrenCar/commandline.h"

#include "store/backgroundrefresh.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

QString linkAmong(const QStringList& words)
{
    for (const QString& word : words) {
        const qsizetype colon = word.indexOf(u':');
        if (colon > 0 && word.left(colon).compare(QLatin1String("tovrencar"), Qt::CaseInsensitive) == 0)
            return word;
    }
    return {};
}

} // namespace

LaunchRequest parseCommandLine(const QStringList& arguments)
{
    if (arguments.size() > 1 && arguments.at(1) == u"intent")
        return {LaunchRequest::Mode::Intent, {}, arguments.mid(2)};

    QCommandLineParser parser;
    // kBackgroundRefreshArgument, as the scheduled wake writes it, without its dashes.
    const QCommandLineOption backgroundRefresh(QString::fromLatin1(kBackgroundRefreshArgument).mid(2));
    parser.addOption(backgroundRefresh);
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("要打开的 tovrencar: 链接"),
                                 QStringLiteral("[link]"));
    // A failed parse only means an unknown option or a value after a switch: the
    // options and words that were read still count.
    parser.parse(arguments);

    if (parser.isSet(backgroundRefresh))
        return {LaunchRequest::Mode::BackgroundRefresh, {}, {}};
    return {LaunchRequest::Mode::Window, linkAmong(parser.positionalArguments()), {}};
}

QStringList commandLineArguments(int argc, char* argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
