/*
 * Draws one requested kind into a PNG. renderWidgetsKind turns the kind into a QML file and the
 * initial properties which that file needs, creates the item, takes the picture's size from the
 * item's implicit size, renders one frame and writes it. Two helpers serve the activity forms:
 * activityForm picks the file and lockActivity fills in its contents. Each failure puts a message
 * into error and returns 1 before the next step runs.
 */
#include "TovrenCarWidgets/widgetrender.h"

#include "activity/controlactivity.h"
#include "caraction/caraction.h"
#include "controls/widgetcontrols.h"
#include "scene3d/render/offscreenrenderer.h"
#include "widgetdata/widgetdata.h"
#include "widgets/widgetentry.h"

#include <QDateTime>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace {

const QString kModules = QStringLiteral("qrc:/qt/qml/Tovren/Widgets/");

// The activity form a kind names, e.g. "banner" -> "ActivityBanner".
QString activityForm(const QString& kind)
{
    // Only the first letter is raised, so "compactLeading" gives "ActivityCompactLeading". The
    // prefix test lets through whatever starts with "compact"; a name with no QML file behind it
    // then fails when the component is created.
    if (kind == QLatin1String("banner") || kind == QLatin1String("expanded") || kind == QLatin1String("minimal")
        || kind.startsWith(QLatin1String("compact")))
        return QStringLiteral("Activity") + kind.at(0).toUpper() + kind.mid(1);
    // Empty tells renderWidgetsKind that the kind is no activity form.
    return {};
}

// The activity of the widget's lock button as storage has it now: its title and
// symbol, the car line of the stored snapshot, and the phase's message.
QVariantMap lockActivity(const QString& phase)
{
    const CarAction& lock = CarActions::of(CarActionId::lock);
    const CarAction::ButtonIntent& intent = *lock.widget.intent;
    // A phase other than the two tested below keeps this running text.
    QString message = QStringLiteral("执行中…");
    if (phase == QLatin1String("succeeded"))
        message = lock.widget.message;
    else if (phase == QLatin1String("failed"))
        message = intent.activityTitle + QStringLiteral("失败");
    return {{QStringLiteral("actionTitle"), intent.activityTitle},
            {QStringLiteral("actionIcon"), intent.activitySymbol},
            {QStringLiteral("vehicleContext"), controlActivityVehicleContext()},
            {QStringLiteral("phase"), phase},
            {QStringLiteral("message"), shortenActivityMessage(message)}};
}

QString componentErrors(const QQmlComponent& component)
{
    // Joined into one string, because the caller's error message is to stay on one line.
    QStringList lines;
    for (const QQmlError& error : component.errors())
        lines << error.toString();
    return lines.join(QStringLiteral("; "));
}

} // namespace

int renderWidgetsKind(const WidgetsCommand::Render& request, QString* error)
{
    // Declared in this order so that the content goes first, then what it binds, then
    // its engine.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    WidgetEntry entry;
    WidgetControls controls;

    QUrl url;
    QVariantMap properties;
    const QString& kind = request.kind;
    if (widgetFamilies().contains(kind) || kind == QLatin1String("noData")) {
        WidgetData::Entry stored = WidgetData::entryFromStorage(QDateTime::currentDateTimeUtc());
        QString family = kind;
        if (kind == QLatin1String("noData")) {
            // "noData" is the medium view with the stored snapshot taken out, so it can be drawn
            // whatever storage holds.
            stored.snap.reset();
            family = QStringLiteral("medium");
        }
        entry.setEntry(stored);
        url = QUrl(kModules + QStringLiteral("WidgetView.qml"));
        properties = {{QStringLiteral("family"), family}, {QStringLiteral("entry"), QVariant::fromValue(&entry)}};
    } else if (kind == QLatin1String("controls")) {
        controls.refresh();
        url = QUrl(kModules + QStringLiteral("Controls/ControlsPanel.qml"));
        properties = {{QStringLiteral("controls"), QVariant::fromValue(&controls)}};
    } else if (const QString form = activityForm(kind); !form.isEmpty()) {
        url = QUrl(kModules + QStringLiteral("Activity/") + form + QStringLiteral(".qml"));
        properties = lockActivity(request.phase);
    } else {
        *error = QStringLiteral("未知的画面“%1”").arg(kind);
        return 1;
    }

    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    // Initial properties are set before the component's bindings first run, so the content does
    // not evaluate them without its entry or controls. A component that did not load gives null
    // here and falls into the error branch.
    QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        // Not null when the root was created but is no QQuickItem; deleting null does nothing.
        delete object;
        *error = QStringLiteral("无法创建画面“%1”：%2").arg(kind, componentErrors(component));
        return 1;
    }
    // Rounded up so that a fraction of a pixel is not cut off: 363.2 by 170 gives 364 by 170. An
    // item without an implicit size gives 0 and is refused below.
    const QSize size(int(std::ceil(item->implicitWidth())), int(std::ceil(item->implicitHeight())));
    if (size.isEmpty()) {
        delete item;
        *error = QStringLiteral("画面“%1”没有尺寸").arg(kind);
        return 1;
    }
    // Flat content whose edges Qt Quick and the presentation's shaders smooth themselves:
    // multisampling would only add to the cost of the one frame.
    OffscreenRenderer renderer(size, 1);
    renderer.setContent(item);
    if (!renderer.isValid()) {
        *error = QStringLiteral("无法绘制：没有可用的 OpenGL");
        return 1;
    }
    // The widget's rounded corners stay clear.
    renderer.window()->setColor(Qt::transparent);
    const QImage image = renderer.render();
    if (image.isNull()) {
        *error = QStringLiteral("无法绘制画面“%1”").arg(kind);
        return 1;
    }
    // The format is named, so the file is a PNG whatever suffix the output path has.
    QImageWriter writer(request.output, "png");
    if (!writer.write(image)) {
        *error = QStringLiteral("无法写入图片文件 %1").arg(request.output);
        return 1;
    }
    return 0;
}
