#include "pages/ac/acpage.h"

#include "scene3d/modelstore/modelstore.h"

#include <cmath>

ACPageModel::ACPageModel(QObject* parent) : QObject(parent)
{
    connect(&ModelStore::shared(), &ModelStore::changed, this, &ACPageModel::modelChanged);
}

void ACPageModel::setStore(AppStore* store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &AppStore::statusChanged, this, &ACPageModel::statusChanged);
    emit storeChanged();
    emit statusChanged();
}

ACPageModel::ModelState ACPageModel::modelState() const
{
    switch (ModelStore::shared().phase()) {
    case ModelStore::Phase::Ready:
        return ModelState::Ready;
    case ModelStore::Phase::Downloading:
        return ModelState::Downloading;
    case ModelStore::Phase::Failed:
        return ModelState::Failed;
    case ModelStore::Phase::Missing:
        break;
    }
    return ModelState::Missing;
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
    return QStringLiteral("数据时间 ") + (m_store ? m_store->status().dataTime() : QStringLiteral("-"));
}

bool ACPageModel::airflowOn() const
{
    return m_store && m_store->status().airConditionerOn();
}

QString ACPageModel::progressText(double fraction)
{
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
