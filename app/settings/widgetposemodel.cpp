/*
 * Runs the pose editor: appear() loads the stored angles into drafts, dragChanged() moves the
 * drafts, and dragEnded() or resetPose() stores them and queues a new widget picture. The worker
 * hands the picture back to setPicture(), which makes it the shown one. While a drag is under way
 * the picture is hidden in favour of the live preview. The model store supplies the download state
 * shown when there is no model file.
 */
#include "settings/widgetposemodel.h"

#include "scene3d/decorations/plate.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "scene3d/widgetrender/widgetrenderworker.h"

#include "preferences/settings.h"
#include "scene3d/carstate/carstate.h"
#include "store/appstore.h"

#include <algorithm>
#include <cmath>

WidgetPoseModel::WidgetPoseModel(QObject* parent) : WidgetPoseModel(Settings::instance(), parent) { }

WidgetPoseModel::WidgetPoseModel(Settings& settings, QObject* parent) : WidgetPoseSource(parent), m_settings(settings)
{
    setModelStore(&ModelStore::shared());
}

void WidgetPoseModel::setStore(AppStore* store)
{
    if (store == m_store)
        return;
    m_store = store;
    emit storeChanged();
}

void WidgetPoseModel::setModelStore(ModelStore* store)
{
    // Without this, a replaced store would go on triggering modelChanged, and setting the same
    // store twice would connect it twice.
    if (m_modelStore)
        disconnect(m_modelStore, nullptr, this, nullptr);
    m_modelStore = store;
    if (m_modelStore)
        connect(m_modelStore, &ModelStore::changed, this, &WidgetPoseModel::modelChanged);
    emit modelChanged();
}

void WidgetPoseModel::setPageShown(bool shown)
{
    if (shown == m_pageShown)
        return;
    m_pageShown = shown;
    // Hiding the page drops the hold, but showing it does not take one: that waits for appear().
    m_holdsPreview = m_holdsPreview && shown;
    emit previewHeldChanged();
    // The picture is read again when the editor comes on screen.
    if (!shown && hasPicture())
        setPicture(QImage());
}

QString WidgetPoseModel::explanation()
{
    return QStringLiteral("拖动车模选角度：左右拖转一圈、上下拖调俯仰。松手即保存，桌面小组件上的车图随之换成这个姿态；"
                          "首页车模不受影响。");
}

QUrl WidgetPoseModel::modelUrl() const
{
    return ModelStore::localURL();
}

ModelStore::Phase WidgetPoseModel::phase() const
{
    // Without a model store the editor reads as a missing model with no progress and no message.
    return m_modelStore ? m_modelStore->phase() : ModelStore::Phase::Missing;
}

double WidgetPoseModel::progress() const
{
    return m_modelStore ? m_modelStore->progress() : 0;
}

QString WidgetPoseModel::message() const
{
    return m_modelStore ? m_modelStore->message() : QString();
}

QString WidgetPoseModel::missingText()
{
    return displayName(CarModelKind::Solvane8) + QStringLiteral(" 的模型还没下载好，下载完就能调姿态。");
}

QString WidgetPoseModel::progressText() const
{
    return QStringLiteral("下载中 %1%").arg(qint64(std::round(progress() * 100)));
}

double WidgetPoseModel::draggedYaw(double start, double dx)
{
    // fmod keeps the sign of its first argument, so a negative turn needs 360 added. From 350, a
    // drag of 40 gives 368 and so 8; from 10, a drag of -40 gives -8 and so 352.
    const double turn = std::fmod(start + dx * 0.45, 360.0);
    return turn < 0 ? turn + 360 : turn;
}

double WidgetPoseModel::draggedPitch(double start, double dy)
{
    // From 20, a drag of 100 would reach 42 and is held at 30.
    return std::clamp(start + dy * 0.22, -12.0, 30.0);
}

QString WidgetPoseModel::readoutText(double yaw, double pitch)
{
    return QStringLiteral("方位 %1° · 俯仰 %2°").arg(qint64(std::round(yaw))).arg(qint64(std::round(pitch)));
}

void WidgetPoseModel::appear()
{
    m_draftYaw = m_settings.poseYaw();
    m_draftPitch = m_settings.posePitch();
    emit poseChanged();
    if (modelUrl().isEmpty() && m_modelStore)
        m_modelStore->ensure();
    const QString path = widgetCarImagePath();
    const QImage stored = path.isEmpty() ? QImage() : QImage(path);
    // A null image is passed on when a picture is still held, so that one whose file is gone
    // disappears. With neither, nothing changes and no signal is sent.
    if (!stored.isNull() || hasPicture())
        setPicture(stored);
    // The hold survives a closing of the sheet, so a later appear() on the same page finds it set
    // and sends no second signal.
    if (m_pageShown && !m_holdsPreview) {
        m_holdsPreview = true;
        emit previewHeldChanged();
    }
    emit appeared();
}

void WidgetPoseModel::dragChanged(double dx, double dy)
{
    // Taken before m_dragging is set, because showsPicture() depends on that flag. pictureChanged
    // is then sent once, on the move that hides the picture, and not on each later move.
    const bool wasShowingPicture = showsPicture();
    m_dragging = true;
    // dx and dy count from the beginning of the drag, so the starting pose is fixed on the first
    // move. From yaw 0, moves of 100 and then 200 give 45 and then 90; adding to the draft instead
    // would give 135.
    if (!m_dragStart)
        m_dragStart = std::make_pair(m_draftYaw, m_draftPitch);
    m_draftYaw = draggedYaw(m_dragStart->first, dx);
    m_draftPitch = draggedPitch(m_dragStart->second, dy);
    emit poseChanged();
    if (wasShowingPicture)
        emit pictureChanged();
}

void WidgetPoseModel::dragEnded()
{
    // A release without a preceding move neither stores nor renders anything.
    if (!m_dragging)
        return;
    m_dragStart.reset();
    m_dragging = false;
    m_settings.setPoseYaw(m_draftYaw);
    m_settings.setPosePitch(m_draftPitch);
    emit poseChanged();
    // The flag has changed, so the previous picture shows again until the new one is handed back.
    emit pictureChanged();
    render(m_draftYaw, m_draftPitch);
}

void WidgetPoseModel::resetPose()
{
    m_draftYaw = 0;
    m_draftPitch = 0;
    m_settings.setPoseYaw(0);
    m_settings.setPosePitch(0);
    emit poseChanged();
    render(0, 0);
}

void WidgetPoseModel::retry()
{
    if (m_modelStore)
        m_modelStore->start();
}

WidgetRenderRequest WidgetPoseModel::request(double yaw, double pitch) const
{
    WidgetRenderRequest r;
    r.modelURL = modelUrl();
    r.paint = paintColor(paintChoiceFromSettings());
    // The store is held by a QPointer and may be null at any call; the request then carries no
    // session, an empty account plate and the default car state.
    r.plate = shownPlateText(m_settings.plateNumber(), store() && store()->hasSession(),
                             store() ? store()->plate() : QString());
    r.appearance = appearanceFromSettings();
    r.lightCount = m_settings.lightCount();
    r.yawDeg = yaw;
    r.pitchDeg = pitch;
    r.state = store() ? makeCarModelState(store()->status()) : CarModelState();
    return r;
}

void WidgetPoseModel::render(double yaw, double pitch)
{
    // Without a model file or a worker no picture is made, though the callers have already stored
    // the pose.
    const QUrl model = modelUrl();
    WidgetRenderSlot* slot = WidgetRenderWorker::instance();
    if (model.isEmpty() || !slot)
        return;
    WidgetRenderJob job;
    job.request = request(yaw, pitch);
    job.document = ModelFileCache::shared().cached(model.toLocalFile());
    // The callback uses this object later, so the job also names it as the callback's context.
    job.handBack = [this](const QImage& picture) { setPicture(picture); };
    job.handBackContext = this;
    slot->put(std::move(job));
}

void WidgetPoseModel::setPicture(const QImage& picture)
{
    m_picture = picture;
    emit pictureChanged();
}
