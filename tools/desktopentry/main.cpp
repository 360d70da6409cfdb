// Writes the app's desktop entry with one action per shortcut, and draws each action's
// icon from the symbol font as a PNG.
//
//   tovren-desktopentry TEMPLATE EXEC ENTRY ICONDIR [ICONPREFIX]
//
// TEMPLATE's "@TOVREN_EXEC@" becomes EXEC; the icons go to ICONDIR as
// tovrencar-<id>.png. An action names its icon ICONPREFIX followed by that name, or,
// without ICONPREFIX, by the icon theme name "tovrencar-<id>".

#include "caraction/caraction.h"
#include "shell/components/symbols.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

constexpr int kIconSize = 48;

bool drawIcon(const QString& symbol, const QString& path)
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(Symbols::fontFamily());
    font.setPixelSize(kIconSize - 8);
    painter.setFont(font);
    painter.setPen(QColor(0x3F, 0x40, 0x45));
    painter.drawText(image.rect(), Qt::AlignCenter, Symbols::glyph(symbol));
    painter.end();
    return image.save(path, "PNG");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[])
{
    // Drawing needs fonts, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 5 || args.size() > 6) {
        std::fputs("usage: tovren-desktopentry TEMPLATE EXEC ENTRY ICONDIR [ICONPREFIX]\n", stderr);
        return 2;
    }
    QFile templateFile(args.at(1));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        std::fputs("tovren-desktopentry: cannot read the template\n", stderr);
        return 1;
    }
    const QString exec = args.at(2);
    const QDir icons(args.at(4));
    if (!icons.mkpath(QStringLiteral("."))) {
        std::fputs("tovren-desktopentry: cannot make the icon folder\n", stderr);
        return 1;
    }

    QString entry = QString::fromUtf8(templateFile.readAll()).replace(QStringLiteral("@TOVREN_EXEC@"), exec);
    if (!entry.endsWith(u'\n'))
        entry += u'\n';
    QStringList ids;
    QString actions;
    for (const CarAction* action : CarActions::intents()) {
        const CarAction::Intent& offer = action->intent;
        if (!offer.hasShortcut())
            continue;
        const QString iconName = QStringLiteral("tovrencar-") + action->key;
        if (!Symbols::knows(offer.symbol)
            || !drawIcon(offer.symbol, icons.filePath(iconName + QStringLiteral(".png")))) {
            std::fprintf(stderr, "tovren-desktopentry: cannot draw %s\n", qPrintable(offer.symbol));
            return 1;
        }
        ids << action->key;
        const QString icon = args.size() == 6 ? args.at(5) + iconName + QStringLiteral(".png") : iconName;
        actions += QStringLiteral("\n[Desktop Action %1]\nName=%2\nExec=%3 intent %1 --notify\nIcon=%4\n")
                       .arg(action->key, offer.shortTitle, exec, icon);
    }
    // The actions' list belongs to the main group, which the template ends with.
    entry += QStringLiteral("Actions=") + ids.join(u';') + QStringLiteral(";\n") + actions;
    if (!writeFile(args.at(3), entry.toUtf8())) {
        std::fputs("tovren-desktopentry: cannot write the entry\n", stderr);
        return 1;
    }
    return 0;
}
