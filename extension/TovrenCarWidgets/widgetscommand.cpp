/*
 * Turns the program's arguments into a WidgetsCommand or a one-line error, and sets the Qt Quick
 * defaults that must stand before the first window. parseWidgetsCommand settles --autostart first,
 * then --render, and reads what is left as widget and controls requests. The lists of families,
 * kinds and phases serve both to check values and to name the choices in an error.
 */
#include "TovrenCarWidgets/widgetscommand.h"

#include <QCommandLineParser>
#include <QQuickWindow>

const QStringList& widgetFamilies()
{
    static const QStringList families{QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("large")};
    return families;
}

const QStringList& renderKinds()
{
    static const QStringList kinds = widgetFamilies()
        + QStringList{QStringLiteral("noData"),   QStringLiteral("controls"),       QStringLiteral("banner"),
                      QStringLiteral("expanded"), QStringLiteral("compactLeading"), QStringLiteral("compactTrailing"),
                      QStringLiteral("minimal")};
    return kinds;
}

const QStringList& activityPhases()
{
    // The order matters: parseWidgetsCommand takes the first as the default phase.
    static const QStringList phases{QStringLiteral("executing"), QStringLiteral("succeeded"), QStringLiteral("failed")};
    return phases;
}

namespace {

QString unknownValue(const QString& what, const QString& value, const QStringList& known)
{
    // The three values go into one arg() call, which replaces them in a single pass: a typed value
    // such as "%3" is shown as it is and not filled in again.
    return QStringLiteral("未知的%1“%2”，可用：%3").arg(what, value, known.join(QStringLiteral("、")));
}

} // namespace

ParsedWidgetsCommand parseWidgetsCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption family(QStringLiteral("family"), QString(), QStringLiteral("family"));
    const QCommandLineOption controls(QStringLiteral("controls"));
    const QCommandLineOption render(QStringLiteral("render"), QString(), QStringLiteral("kind"));
    const QCommandLineOption phase(QStringLiteral("phase"), QString(), QStringLiteral("phase"));
    const QCommandLineOption autostart(QStringLiteral("autostart"));
    parser.addOptions({family, controls, render, phase, autostart});
    parser.addPositionalArgument(QStringLiteral("output"), QString());
    // parse() reports an unknown option or a missing value back, where process() would print the
    // message and end the program itself.
    if (!parser.parse(arguments))
        return {std::nullopt, parser.errorText()};

    WidgetsCommand command;
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(autostart)) {
        if (parser.optionNames().size() > 1 || !positional.isEmpty())
            return {std::nullopt, QStringLiteral("--autostart 只能单独使用")};
        // The families, controls and render stay unset, so restores() is true for this command
        // too.
        command.atLogin = true;
        return {command, {}};
    }
    if (parser.isSet(render)) {
        const QString kind = parser.value(render);
        if (!renderKinds().contains(kind))
            return {std::nullopt, unknownValue(QStringLiteral("画面"), kind, renderKinds())};
        if (parser.isSet(family) || parser.isSet(controls))
            return {std::nullopt, QStringLiteral("--render 不能与 --family、--controls 同用")};
        if (positional.size() != 1)
            return {std::nullopt, QStringLiteral("用法：--render KIND OUT.png [--phase executing|succeeded|failed]")};
        // The phase is checked for every kind, though only the activity forms make use of it.
        const QString phaseValue = parser.isSet(phase) ? parser.value(phase) : activityPhases().first();
        if (!activityPhases().contains(phaseValue))
            return {std::nullopt, unknownValue(QStringLiteral("阶段"), phaseValue, activityPhases())};
        command.render = WidgetsCommand::Render{kind, positional.first(), phaseValue};
        return {command, {}};
    }
    if (parser.isSet(phase))
        return {std::nullopt, QStringLiteral("--phase 只用于 --render")};
    if (!positional.isEmpty())
        return {std::nullopt, QStringLiteral("多余的参数“%1”").arg(positional.first())};
    // Repeats are kept in order: "--family small --family small" asks for two small widgets. One
    // unknown value refuses the whole command, so no part of it is carried out.
    for (const QString& value : parser.values(family)) {
        if (!widgetFamilies().contains(value))
            return {std::nullopt, unknownValue(QStringLiteral("小组件尺寸"), value, widgetFamilies())};
        command.families << value;
    }
    command.controls = parser.isSet(controls);
    return {command, {}};
}

void chooseWidgetsRenderLoop()
{
    // A variable that is set but empty counts as not set. Qt Quick reads it when it picks its
    // render loop, so a later change would have no effect.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setDefaultAlphaBuffer(true);
}
