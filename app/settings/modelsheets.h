#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

class Settings;

// The 3D model's sheets: its display size and the model cache (the downloaded file's
// phase, with download and removal). The credit the cache and licence sheets show is
// `ModelCredit`'s; the car pose's sheet is the pose editor's own. Main thread only.
class ModelSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page owns its sheets.")

    // The stored display size as a percentage ("125%").
    Q_PROPERTY(QString scaleText READ scaleText NOTIFY scaleChanged)

    // The model-cache sheet: the model's name, its phase (a ModelStore::Phase), the
    // progress of a download (0 to 1) and the phase's text with the expected size.
    Q_PROPERTY(QString modelTitle READ modelTitle CONSTANT)
    Q_PROPERTY(int modelPhase READ modelPhase NOTIFY modelChanged)
    Q_PROPERTY(double modelProgress READ modelProgress NOTIFY modelChanged)
    Q_PROPERTY(QString modelPhaseText READ modelPhaseText NOTIFY modelChanged)

public:
    explicit ModelSheets(QObject* parent = nullptr);
    // Over `settings` in place of the process's.
    explicit ModelSheets(Settings& settings, QObject* parent = nullptr);

    QString scaleText() const;
    // The size slider's value at a fraction of its track: 0.85 to 1.25 in steps of 0.05.
    Q_INVOKABLE static double scaleAt(double fraction);

    QString modelTitle() const;
    int modelPhase() const;
    double modelProgress() const;
    QString modelPhaseText() const;
    // 下载 and 重试: starts a download unless one runs. 清除: cancels it and deletes the file.
    Q_INVOKABLE void startModelDownload();
    Q_INVOKABLE void deleteModel();
    // The licence row of the model-cache sheet: the licence sheet takes its place.
    Q_INVOKABLE void showLicense();

signals:
    void scaleChanged();
    void modelChanged();
    // The owner asked for the licence sheet; the page opens it.
    void licenseRequested();

private:
    Settings& m_settings;
};
