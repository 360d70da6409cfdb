#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The 3D model's sheets: its display size, the model cache (the downloaded file's
// phase, with download and removal), and the licence sheet's credit as the cloud
// profile gives it. The car pose's sheet is the pose editor's own. Main thread only.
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

    // The credit of the model in use; empty texts are lines the sheet leaves out.
    Q_PROPERTY(QString creditSummary READ creditSummary CONSTANT)
    Q_PROPERTY(QString creditIntro READ creditIntro CONSTANT)
    Q_PROPERTY(QString creditTitle READ creditTitle CONSTANT)
    Q_PROPERTY(QString creditAuthor READ creditAuthor CONSTANT)
    Q_PROPERTY(QString creditSourceText READ creditSourceText CONSTANT)
    Q_PROPERTY(QString creditSourceURL READ creditSourceURL CONSTANT)
    Q_PROPERTY(QString creditLicenseName READ creditLicenseName CONSTANT)
    Q_PROPERTY(QString creditLicenseURL READ creditLicenseURL CONSTANT)
    Q_PROPERTY(QString creditChanges READ creditChanges CONSTANT)

public:
    explicit ModelSheets(QObject* parent = nullptr);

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

    QString creditSummary() const;
    QString creditIntro() const;
    QString creditTitle() const;
    QString creditAuthor() const;
    QString creditSourceText() const;
    QString creditSourceURL() const;
    QString creditLicenseName() const;
    QString creditLicenseURL() const;
    QString creditChanges() const;
    // A link of the licence sheet, handed to the desktop.
    Q_INVOKABLE static void openLink(const QString& address);

signals:
    void scaleChanged();
    void modelChanged();
    // The owner asked for the licence sheet; the page opens it.
    void licenseRequested();
};
