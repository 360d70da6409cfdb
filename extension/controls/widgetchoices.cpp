/*
 * Offers a fixed list of choices to a view, with one static table behind both the labels and the
 * arguments. The view shows the rows by their label role and calls choose() with a row, and
 * chosen() then carries that row's arguments to the listener.
 */
#include "controls/widgetchoices.h"

const QList<WidgetChoices::Choice>& WidgetChoices::all()
{
    static const QList<Choice> choices{
        {QStringLiteral("添加小号小组件"), {QStringLiteral("--family"), QStringLiteral("small")}},
        {QStringLiteral("添加中号小组件"), {QStringLiteral("--family"), QStringLiteral("medium")}},
        {QStringLiteral("添加大号小组件"), {QStringLiteral("--family"), QStringLiteral("large")}},
        {QStringLiteral("车控面板"), {QStringLiteral("--controls")}},
    };
    return choices;
}

QString WidgetChoices::title()
{
    return QStringLiteral("澄途驭控小组件");
}

QString WidgetChoices::note()
{
    return QStringLiteral("选择要添加到桌面的小组件，或打开车控面板。");
}

int WidgetChoices::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(all().size());
}

QVariant WidgetChoices::data(const QModelIndex& index, int role) const
{
    // Rejects an index that is out of range or from another model before at() is reached, which
    // requires a valid row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == LabelRole || role == Qt::DisplayRole)
        return all().at(index.row()).label;
    return {};
}

QHash<int, QByteArray> WidgetChoices::roleNames() const
{
    return {{LabelRole, "label"}};
}

void WidgetChoices::choose(int row)
{
    if (row >= 0 && row < all().size())
        emit chosen(all().at(row).arguments);
}
