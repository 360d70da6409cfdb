#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

// The rows of a reorderable list of ids (the widget sheets' selections): one row per id
// that the catalogue names, in list order, and the drag that reorders them.
//
// A row is lifted by a long press on its handle while no other is lifted. Dragged by
// `translation` points, it stands at round(translation / 52) rows from where it was
// lifted (halves away from zero), kept inside the list; each time that place differs
// from its place in the list the id moves there and `committed` hands over the new
// list. The end of the gesture, whether it ended or was cancelled, puts the row down
// and commits once more. Ids the catalogue does not name have no row and stay where
// they are. Main thread only.
class ReorderModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Catalogue { WidgetButtons, WidgetData };
    Q_ENUM(Catalogue)
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IconRole };

private:
    Q_PROPERTY(Catalogue catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(QStringList ids READ ids WRITE setIds NOTIFY idsChanged)
    // The lifted row's id; empty while none is.
    Q_PROPERTY(QString dragID READ dragID NOTIFY dragChanged)
    // How far the lifted row is drawn from its place in the list, so that it stays under
    // the finger: translation − 52 × (its index now − its index when lifted).
    Q_PROPERTY(double dragOffset READ dragOffset NOTIFY dragChanged)

public:
    static constexpr double rowHeight = 44;
    static constexpr double rowSpacing = 8;

    explicit ReorderModel(QObject* parent = nullptr);

    Catalogue catalogue() const { return m_catalogue; }
    void setCatalogue(Catalogue catalogue);
    QStringList ids() const { return m_ids; }
    // Ignored while a row is lifted: the list is the drag's until it ends.
    void setIds(const QStringList& ids);
    QString dragID() const { return m_dragID; }
    double dragOffset() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The long press on the handle of the row of `id`: lifts it unless another row is
    // lifted. Answers whether it did.
    Q_INVOKABLE bool lift(const QString& id);
    // The finger has moved `translation` points down (negative: up) since the lift.
    Q_INVOKABLE void dragTo(const QString& id, double translation);
    // The gesture on the row of `id` is over, ended or cancelled.
    Q_INVOKABLE void end(const QString& id);

signals:
    void catalogueChanged();
    void idsChanged();
    void dragChanged();
    // The list after a move, and at the end of each drag.
    void committed(const QStringList& ids);

private:
    bool named(const QString& id) const;
    QStringList rowIds(const QStringList& ids) const;
    void moveTo(int current, int target);

    Catalogue m_catalogue = WidgetButtons;
    QStringList m_ids;
    QStringList m_rows; // the ids that have rows
    QString m_dragID;
    int m_startIndex = 0;
    double m_translation = 0;
};
