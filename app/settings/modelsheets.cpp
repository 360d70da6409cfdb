/*
 * Gives the model sheets their texts and numbers, read anew from the settings and the shared model
 * store on each call, so this object holds no copy that could go stale. The two connections in the
 * constructor pass on the sources' change signals, on which bindings read again. Download and
 * removal go straight to the store, while the licence request only leaves as a signal for the
 * owner to act on.
 */
#include "settings/modelsheets.h"

#include "settings/settingsrows.h"

#include "preferences/settings.h"
#include "scene3d/modelstore/bytecount.h"
#include "scene3d/modelstore/modelstore.h"

#include <algorithm>
#include <cmath>

ModelSheets::ModelSheets(QObject* parent) : ModelSheets(Settings::instance(), parent) { }

ModelSheets::ModelSheets(Settings& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    connect(&m_settings, &Settings::modelScaleChanged, this, &ModelSheets::scaleChanged);
    connect(&ModelStore::shared(), &ModelStore::changed, this, &ModelSheets::modelChanged);
}

QString ModelSheets::scaleText() const
{
    return SettingsRows::percentText(m_settings.modelScale());
}

double ModelSheets::scaleAt(double fraction)
{
    // The middle of the track, 0.5, is 4 of the 8 steps: 0.85 + 4 × 0.05 = 1.05.
    constexpr double from = 0.85;
    constexpr double step = 0.05;
    constexpr int steps = 8; // to 1.25
    // Not-a-number would pass through std::clamp unchanged, so a fraction that is not finite
    // becomes 1.0, the largest size.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 1.0;
    // Whole hundredths, so that the stored value reads back exactly as shown.
    return std::round((from + std::round(clamped * steps) * step) * 100.0) / 100.0;
}

QString ModelSheets::modelTitle() const
{
    return displayName(CarModelKind::Solvane8);
}

int ModelSheets::modelPhase() const
{
    return int(ModelStore::shared().phase());
}

double ModelSheets::modelProgress() const
{
    return ModelStore::shared().progress();
}

QString ModelSheets::modelPhaseText() const
{
    const ModelStore& models = ModelStore::shared();
    return SettingsRows::modelPhaseText(models.phase(), models.progress(), models.message(),
                                        byteCountText(ModelStore::fileByteCount()));
}

void ModelSheets::startModelDownload()
{
    ModelStore::shared().start();
}

void ModelSheets::deleteModel()
{
    ModelStore::shared().deleteModel();
}

void ModelSheets::showLicense()
{
    emit licenseRequested();
}
