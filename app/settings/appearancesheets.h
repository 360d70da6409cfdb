#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

class Settings;

// The appearance sheets (paint, interior, ambient light, rims, the app's background):
// their swatches and the background's custom colour. The choices themselves are the
// `Settings` singleton's, which the sheets write. Main thread only.
class AppearanceSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page owns its sheets.")

    // The background is the custom colour.
    Q_PROPERTY(bool backgroundIsCustom READ backgroundIsCustom NOTIFY backgroundChanged)

    // The swatch each picker shows selected: the case its setting's stored text names
    // exactly, the default's when nothing is stored, and -1 (none) when the stored text
    // names no case. The stored text is left as it is; the car and the app still draw
    // the default for it.
    Q_PROPERTY(int paintSelection READ paintSelection NOTIFY selectionChanged)
    Q_PROPERTY(int interiorSelection READ interiorSelection NOTIFY selectionChanged)
    Q_PROPERTY(int ambientSelection READ ambientSelection NOTIFY selectionChanged)
    Q_PROPERTY(int rimSelection READ rimSelection NOTIFY selectionChanged)
    Q_PROPERTY(int backgroundSelection READ backgroundSelection NOTIFY selectionChanged)

public:
    explicit AppearanceSheets(QObject* parent = nullptr);
    // Over `settings` in place of the process's.
    explicit AppearanceSheets(Settings& settings, QObject* parent = nullptr);

    bool backgroundIsCustom() const;

    int paintSelection() const;
    int interiorSelection() const;
    int ambientSelection() const;
    int rimSelection() const;
    int backgroundSelection() const;

    // The swatches of a picker sheet (Paint, Interior, Ambient, Rim or Background), in
    // case order: {index: the case, title, color, darkCheck: whether the checkmark on it
    // is drawn dark}. The background's are the sixteen presets.
    Q_INVOKABLE static QVariantList swatches(int kind);
    // The picker's custom colour: a stored hex as a colour, white when it does not read
    // as one. Reading writes nothing.
    Q_INVOKABLE static QColor customColorOf(const QString& hex);
    // An accepted custom colour: stores its hex ("#RRGGBB"), then selects custom.
    Q_INVOKABLE static void acceptCustomColor(const QColor& color);

signals:
    void backgroundChanged();
    void selectionChanged();

private:
    Settings& m_settings;
};
