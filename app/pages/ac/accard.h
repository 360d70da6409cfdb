#pragma once

#include "store/storereader.h"

#include "async/cancellation.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

#include <optional>

// The A/C card: the set temperature with its two 0.5° steps, the A/C power with its
// fan, and front defrost and air purification (where the account's channel switches
// them; placeholders with a hint elsewhere). One object per card shown: a new card
// starts with both switches off, the hint hidden and the fan still.
//
// Defrost and purification cannot be read from the car: their tiles show what the
// last such command that the car carried out switched them to, and a tap asks for
// the opposite. A command that is cancelled, refused or fails leaves them as they are.
class ACCardModel : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // The A/C value "0".
    Q_PROPERTY(bool acOn READ acOn NOTIFY statusChanged)
    // The set temperature as "%.1f°" (20.0 when the status has no number).
    Q_PROPERTY(QString temperatureText READ temperatureText NOTIFY statusChanged)
    // The readings half a degree down and up; empty outside 16…30.
    Q_PROPERTY(QString lowerPreview READ lowerPreview NOTIFY statusChanged)
    Q_PROPERTY(QString upperPreview READ upperPreview NOTIFY statusChanged)
    // Whether the account's channel switches front defrost and air purification
    // themselves; elsewhere their tiles are placeholders.
    Q_PROPERTY(bool supportsFrontDefrost READ supportsFrontDefrost NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool supportsAirPurifier READ supportsAirPurifier NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool defrostOn READ defrostOn NOTIFY defrostOnChanged)
    Q_PROPERTY(bool purifyOn READ purifyOn NOTIFY purifyOnChanged)
    // The placeholders' hint; empty while hidden.
    Q_PROPERTY(QString placeholderHint READ placeholderHint NOTIFY placeholderHintChanged)
    // Turns on when the A/C value changes to on while the card exists, off when it
    // changes to off; a card made while the A/C runs starts with a still fan.
    Q_PROPERTY(bool fanSpinning READ fanSpinning NOTIFY fanSpinningChanged)

public:
    static constexpr double minTemperature = 16;
    static constexpr double maxTemperature = 30;
    static constexpr double step = 0.5;
    // How long the placeholders' hint shows after the last tap (milliseconds).
    static constexpr int hintHoldMs = 2500;

    explicit ACCardModel(QObject* parent = nullptr);
    ~ACCardModel() override;

    bool acOn() const;
    QString temperatureText() const;
    QString lowerPreview() const;
    QString upperPreview() const;
    bool supportsFrontDefrost() const;
    bool supportsAirPurifier() const;
    bool defrostOn() const { return m_defrostOn; }
    bool purifyOn() const { return m_purifyOn; }
    QString placeholderHint() const { return m_placeholderHint; }
    bool fanSpinning() const { return m_fanSpinning; }

    // The temperature a step leads to: current + delta clamped to 16…30; nothing when
    // that is the current one.
    static std::optional<double> steppedTemperature(double current, double delta);
    // current + delta as "%.1f°" when within 16…30; empty otherwise.
    static QString previewText(double current, double delta);

    // Sends the stepped temperature, when it differs.
    Q_INVOKABLE void stepTemperature(double delta);
    Q_INVOKABLE void togglePower();
    Q_INVOKABLE void toggleDefrost();
    Q_INVOKABLE void togglePurify();
    // Shows "参数待抓包，暂不可用" for 2.5 s from this tap.
    Q_INVOKABLE void showPlaceholderHint();

signals:
    void capabilitiesChanged();
    void defrostOnChanged();
    void purifyOnChanged();
    void placeholderHintChanged();
    void fanSpinningChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;
    void statusArrived() override;

private:
    void onCommandFinished(const StoreCommands::ActionRun& run, bool succeeded);
    void setFanSpinning(bool value);
    void setPlaceholderHint(const QString& text);
    QCoro::Task<> clearHintAfterHold(quint64 stamp);

    bool m_lastAcOn = false;
    bool m_fanSpinning = false;
    bool m_defrostOn = false;
    bool m_purifyOn = false;
    QString m_placeholderHint;
    quint64 m_hintStamp = 0;
    CancellationToken m_lifetime;
};
