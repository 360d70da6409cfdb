#pragma once

#include "widgets/widgetface.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>

// One row of the widget's command buttons: each button's face and whether its command
// runs. A new set of faces with the same ids changes the rows in place, so that views
// keep their items while labels and busy looks change.
class WidgetButtonList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by WidgetEntry")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        ButtonIdRole = Qt::UserRole + 1,
        LabelRole,
        SymbolRole,
        BusyRole,
        ShownRole, // false for an id no button has: it takes no place
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Sets the faces and the busy keys (the entry's marks and the commands running here).
    void set(const QList<WidgetFace::Button>& buttons, const QSet<QString>& busy);
    const QList<WidgetFace::Button>& buttons() const { return m_buttons; }
    bool isBusy(int row) const;

signals:
    void countChanged();

private:
    QList<WidgetFace::Button> m_buttons;
    QSet<QString> m_busy;
};
