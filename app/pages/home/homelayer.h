#pragma once

#include <QObject>
#include <QQmlEngine>

// The home page's control layer and its two postures: `layerProgress` 0 (lowered:
// the metric card, the shortcut pills) or 1 (raised: the tyre card, the control
// grid). Which parts take touches follows the posture (singleton `HomeLayer`).
class HomeLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The posture a tap on the car switches to.
    Q_INVOKABLE static double toggled(double progress) { return isRaised(progress) ? 0 : 1; }
    // Raised: the A/C card may be open; lowering closes it.
    Q_INVOKABLE static bool isRaised(double progress) { return progress > 0.5; }

    Q_INVOKABLE static bool metricsCardTouchable(double progress) { return progress < 0.5; }
    Q_INVOKABLE static bool tyreCardTouchable(double progress) { return progress >= 0.5; }
    Q_INVOKABLE static bool shortcutsTouchable(double progress) { return progress < 0.5; }
    // Only when almost raised, so the A/C tile is tapped only in the raised posture.
    Q_INVOKABLE static bool controlGridTouchable(double progress) { return progress > 0.9; }
};

// One home page's posture and its A/C card (`HomePosture`). The A/C tile of the raised
// grid opens the card; the card is open only while it was opened in the present raise
// and demo mode is off. So whatever lowers the layer closes it, the next raise shows
// the grid again, and a tap that closes it leaves the layer raised.
class HomePosture : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // 0 or 1; a value in between counts as the nearer posture.
    Q_PROPERTY(double layerProgress READ layerProgress WRITE setLayerProgress NOTIFY changed)
    Q_PROPERTY(bool demoMode READ demoMode WRITE setDemoMode NOTIFY changed)
    Q_PROPERTY(bool acPanel READ acPanel NOTIFY changed)

public:
    explicit HomePosture(QObject* parent = nullptr);

    double layerProgress() const { return m_posture == Posture::Lowered ? 0 : 1; }
    void setLayerProgress(double progress);
    bool demoMode() const { return m_demoMode; }
    void setDemoMode(bool on);
    bool acPanel() const { return m_posture == Posture::RaisedWithACCard && !m_demoMode; }

    // A tap on the car: raises the layer, or lowers it.
    Q_INVOKABLE void toggleLayer();
    // The A/C tile: opens the card over the raised grid; lowered, nothing happens.
    Q_INVOKABLE void openACPanel();
    // A tap on the car or on the deck card while the card is open: the card closes and
    // the layer stays raised.
    Q_INVOKABLE void closeACPanel();

signals:
    void changed();

private:
    enum class Posture { Lowered, Raised, RaisedWithACCard };
    void setPosture(Posture posture);

    Posture m_posture = Posture::Lowered;
    bool m_demoMode = false;
};
