#pragma once

#include "store/storereader.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

// One status cell of the detail page's "车身状态" grid.
struct DetailModule {
    QString id; // "doors", "windows", "sunroof", "trunk", "lock", "lights", "hood", "engine", "air"
    QString label;
    QString value;
    bool alert = false; // drawn in the accent colour
    bool operator==(const DetailModule&) const = default;
};

// One figure tile of the detail page.
struct DetailMetric {
    QString label;
    QString value; // as received
    QString unit;
    bool operator==(const DetailMetric&) const = default;
};

// The cells of the "车身状态" grid (`DetailModules`): replaced as a whole, and only when
// one of the values behind them changes.
class DetailModulesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the detail page's")

public:
    enum Role { IdRole = Qt::UserRole + 1, LabelRole, ValueRole, AlertRole };

    explicit DetailModulesModel(QObject* parent = nullptr);

    // Resets the model when `signature` differs from the last one given.
    void update(const QString& signature, const QList<DetailModule>& modules);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_signature;
    QList<DetailModule> m_modules;
    bool m_filled = false;
};

// The vehicle detail page (`DetailPage`): the car's whole state in text, read from the
// store's status: the header, the figures, the body and power modules, the tyres and
// the data time; and pull to refresh.
class DetailPage : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString carName READ carName NOTIFY headerChanged)
    Q_PROPERTY(QString modelLine READ modelLine CONSTANT)
    // Empty: no plate chip.
    Q_PROPERTY(QString plate READ plate NOTIFY headerChanged)
    Q_PROPERTY(bool online READ online NOTIFY statusChanged)
    // {label, value, unit, gauge (0…1, or -1 without a bar), low}
    Q_PROPERTY(QVariantList metrics READ metricsList NOTIFY statusChanged)
    Q_PROPERTY(DetailModulesModel* modules READ modules CONSTANT)
    Q_PROPERTY(bool hasModules READ hasModules NOTIFY statusChanged)
    // {position, pressure, unit, temperature} per wheel; unit and temperature empty when
    // there is nothing to show.
    Q_PROPERTY(QVariantList tyres READ tyres NOTIFY statusChanged)
    Q_PROPERTY(bool hasTyres READ hasTyres NOTIFY statusChanged)
    Q_PROPERTY(QString dataTime READ dataTime NOTIFY statusChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY statusChanged)
    // A pull's refresh runs.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    explicit DetailPage(QObject* parent = nullptr);

    QString carName() const;
    static QString modelLine();
    QString plate() const;
    bool online() const { return status().online(); }
    QVariantList metricsList() const;
    DetailModulesModel* modules() const { return m_modules; }
    bool hasModules() const { return m_modules->rowCount() > 0; }
    QVariantList tyres() const;
    bool hasTyres() const;
    QString dataTime() const { return status().dataTime(); }
    bool isEmpty() const;
    bool refreshing() const { return m_refreshing; }

    // Pull to refresh: a refresh that is not silent; `refreshing` until it returns.
    Q_INVOKABLE void refresh();

    // The figures, each left out when its value is "-".
    static QList<DetailMetric> metrics(const VehicleStatus& status);
    static QList<DetailModule> bodyModules(const VehicleStatus& status);
    static QList<DetailModule> powerModules(const VehicleStatus& status);
    // The fifteen values the modules read, joined by "|".
    static QString statusSignature(const VehicleStatus& status);

signals:
    void headerChanged();
    void refreshingChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;
    void statusArrived() override;

private:
    void updateModules();

    DetailModulesModel* m_modules;
    bool m_refreshing = false;
};
