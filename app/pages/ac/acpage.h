#pragma once

#include "store/storereader.h"

#include "scene3d/modelstore/modelstore.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

// What the A/C page shows beside its card: the state of the car model that the cabin
// view needs (with the download's progress or failure and a retry), and the time of
// the car's data.
class ACPageModel : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ModelStore::Phase modelState READ modelState NOTIFY modelChanged)
    Q_PROPERTY(double progress READ progress NOTIFY modelChanged)
    // "车模下载中 N%" while downloading.
    Q_PROPERTY(QString progressText READ progressText NOTIFY modelChanged)
    // The download's failure, unchanged, while failed.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY modelChanged)
    // "数据时间 " and the status's data time ("-" when missing).
    Q_PROPERTY(QString dataTimeText READ dataTimeText NOTIFY statusChanged)
    // The cabin shows the airflow while the A/C value is "0".
    Q_PROPERTY(bool airflowOn READ airflowOn NOTIFY statusChanged)

public:
    explicit ACPageModel(QObject* parent = nullptr);

    ModelStore::Phase modelState() const { return ModelStore::shared().phase(); }
    double progress() const;
    QString progressText() const { return progressText(progress()); }
    QString failureMessage() const;
    QString dataTimeText() const;
    bool airflowOn() const;

    // "车模下载中 " and the fraction in percent, rounded to the nearest whole number.
    static QString progressText(double fraction);

    // When the download state comes into view: starts the download unless the file is
    // there or a download runs.
    Q_INVOKABLE void ensureModel();
    // The retry button: a new download at once.
    Q_INVOKABLE void retryModel();

signals:
    void modelChanged();
};
