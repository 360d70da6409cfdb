/*
 * Holds button faces and busy keys behind a flat list model and tells views what changed when set
 * replaces them. Busy is not stored per row: it is worked out from the face's busyKey whenever it
 * is asked for.
 */
#include "widgets/widgetbuttonlist.h"

int WidgetButtonList::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows here have no children.
    return parent.isValid() ? 0 : int(m_buttons.size());
}

bool WidgetButtonList::isBusy(int row) const
{
    return m_busy.contains(m_buttons.at(row).busyKey);
}

QVariant WidgetButtonList::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WidgetFace::Button& button = m_buttons.at(index.row());
    switch (role) {
    case ButtonIdRole:
        return button.id;
    case LabelRole:
        return button.label;
    case SymbolRole:
        return button.symbol;
    case BusyRole:
        return isBusy(index.row());
    case ShownRole:
        return !button.intentType.isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> WidgetButtonList::roleNames() const
{
    return {{ButtonIdRole, "buttonId"},
            {LabelRole, "label"},
            {SymbolRole, "symbol"},
            {BusyRole, "busy"},
            {ShownRole, "shown"}};
}

void WidgetButtonList::set(const QList<WidgetFace::Button>& buttons, const QSet<QString>& busy)
{
    const auto ids = [](const QList<WidgetFace::Button>& list) {
        QStringList out;
        for (const WidgetFace::Button& button : list)
            out.append(button.id);
        return out;
    };
    // Order counts: going from a, b to b, a resets the model although the ids are the same.
    if (ids(buttons) != ids(m_buttons)) {
        beginResetModel();
        m_buttons = buttons;
        m_busy = busy;
        endResetModel();
        emit countChanged();
        return;
    }
    // Both members are replaced before any signal goes out, so a view reading back on dataChanged
    // finds new values in every row; the copies are for the comparison.
    const QList<WidgetFace::Button> before = m_buttons;
    const QSet<QString> busyBefore = m_busy;
    m_buttons = buttons;
    m_busy = busy;
    for (int row = 0; row < m_buttons.size(); ++row) {
        // Busy is compared apart from the face, since a key can enter or leave m_busy while the
        // face stays equal.
        if (before.at(row) != m_buttons.at(row)
            || busyBefore.contains(before.at(row).busyKey) != isBusy(row))
            emit dataChanged(index(row), index(row));
    }
}
