#pragma once

// The review view of the 3D car: the model file loaded into CarReview.qml,
// normalised, dressed with a paint and appearance, under the studio lighting in
// front of the app background.

#include "scene3d/carstate/carstate.h"
#include "shell/theme/appearance.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QQuickItem;
class QQuick3DObject;
class SceneFactory;

class CarReview : public QObject {
    Q_OBJECT
public:
    // The QML view; its root item exposes `view` (the View3D) and `carContainer`.
    static QUrl viewUrl();

    // `root` is an item made from viewUrl(). The studio lighting and the background
    // are set on it at once; paint and appearance start from the owner's settings.
    explicit CarReview(QQuickItem* root, QObject* parent = nullptr);
    ~CarReview() override;

    // Replaces the shown car with the model file at `path`. On failure nothing is
    // shown and the message says why.
    bool load(const QString& path);
    QString errorMessage() const { return m_error; }

    void setPaint(PaintChoice paint);
    void setAppearance(const ModelAppearance& appearance);

    QQuickItem* view() const;
    // The normalised car, or nullptr before a successful load.
    QQuick3DObject* car() const { return m_car; }

private:
    void redress();

    QPointer<QQuickItem> m_root;
    std::unique_ptr<SceneFactory> m_factory;
    QQuick3DObject* m_car = nullptr;
    PaintChoice m_paint;
    ModelAppearance m_appearance;
    QString m_error;
};
