#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What the widget program can show, offered where the desktop has no tray and no widget
// is placed: the three widget sizes to add and the controls window, each with the name
// and arguments that the program's desktop entry gives the same action.
class WidgetChoices : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    // The window's heading and the line below it.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)

public:
    struct Choice {
        QString label;
        // The program's arguments for it, as a start would give them.
        QStringList arguments;
    };

    enum Role { LabelRole = Qt::UserRole + 1 };
    Q_ENUM(Role)

    // Small, medium and large, then the controls window.
    static const QList<Choice>& all();

    using QAbstractListModel::QAbstractListModel;

    static QString title();
    static QString note();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Says which arguments the choice in `row` stands for; ignored out of range.
    void choose(int row);

signals:
    void chosen(const QStringList& arguments);
};
