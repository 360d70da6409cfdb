#pragma once

#include "store/appstore.h"
#include "store/storereader.h"

#include "async/cancellation.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

// The PIN sheet's field and confirm button. The PIN lives here only until its
// verification ends, whatever the outcome; it is never written anywhere.
class PinEntry : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY pinChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY canConfirmChanged)

public:
    explicit PinEntry(QObject* parent = nullptr);
    ~PinEntry() override;

    QString pin() const { return m_pin; }
    void setPin(const QString& pin);
    // A PIN is typed and no verification runs.
    bool canConfirm() const;

    // Verifies the typed PIN with the store, then empties the field.
    Q_INVOKABLE void verify();

signals:
    void pinChanged();
    void canConfirmChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;

private:
    QCoro::Task<> verifyAndClear(QString pin);

    QString m_pin;
    CancellationToken m_lifetime;
};
