/*
 * Gives a page the shared model store's download state and the car's status, read afresh at each
 * call, and passes the store's change signal on as modelChanged().
 */
#include "pages/ac/acpage.h"

#include "scene3d/modelstore/modelstore.h"

#include <cmath>

ACPageModel::ACPageModel(QObject* parent) : StoreReader(parent)
{
    connect(&ModelStore::shared(), &ModelStore::changed, this, &ACPageModel::modelChanged);
}

double ACPageModel::progress() const
{
    return ModelStore::shared().progress();
}

QString ACPageModel::failureMessage() const
{
    return ModelStore::shared().message();
}

QString ACPageModel::dataTimeText() const
{
    return QStringLiteral("数据时间 ") + status().dataTime();
}

bool ACPageModel::airflowOn() const
{
    return status().airConditionerOn();
}

QString ACPageModel::progressText(double fraction)
{
    // Only "%1" is replaced; the last percent sign stays as text. A fraction of 0.426 gives 43%.
    return QStringLiteral("车模下载中 %1%").arg(std::lround(fraction * 100));
}

void ACPageModel::ensureModel()
{
    ModelStore::shared().ensure();
}

void ACPageModel::retryModel()
{
    ModelStore::shared().start();
}
