#pragma once

// The looks of a built car, always worked out afresh from the materials the file
// gave: the restyle by paint and appearance, the plates with the owner's plate
// text, the head and tail lamps lit and unlit, and the ambient-light strips in the
// ambient colour. The restyle dresses every model of the car but the plates, the
// lamps and the parts the program adds itself, each material classified from the
// file's own values, so that restyles never build on each other.
//
// The exterior scene and the review tool dress their cars with it. It needs no
// scene around the car and no animator (lamp changes then show at once), so that
// a car drawn offscreen, or a cabin with its strips, is dressed the same way. It
// owns no node (they belong to the scene) and forgets a car that goes. Used on
// the thread that owns the scene.

#include "appearance/appearance.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/scene/scenematerial.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QQuick3DObject>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

class Animator;
class SceneFactory;

class CarDressing {
public:
    // A model and the index of one of its materials.
    struct MaterialSlot {
        QQuick3DObject* model = nullptr;
        int index = 0;
    };
    struct LampMaterial {
        MaterialSlot slot;
        bool isHead = false; // else a tail lamp
        SceneMaterial off; // the lamp as loaded, unlit
    };

    // Lamp changes that take time run on `animator`; without one every change
    // shows at once.
    explicit CarDressing(Animator* animator = nullptr);
    CarDressing(const CarDressing&) = delete;
    CarDressing& operator=(const CarDressing&) = delete;

    // --- Paint and appearance ----------------------------------------------------------

    // Dresses the freshly built car `root` (its materials still as the file gave
    // them) for the first time. The models it holds now are the ones every later
    // restyle dresses; models added afterwards keep their own materials.
    void dress(QQuick3DObject* root, const RgbColor& paint, const ModelAppearance& appearance);
    // Dresses the car again, starting from the file's materials; the strips take
    // the appearance's ambient colour. Nothing without a car.
    void restyle(const RgbColor& paint, const ModelAppearance& appearance);
    // Whether the car is dressed in exactly these now.
    bool isDressedIn(const RgbColor& paint, const ModelAppearance& appearance) const;
    QQuick3DObject* car() const { return m_root; }
    // The materials of the current dressing that are body paint.
    const QList<MaterialSlot>& paintMaterials() const { return m_paintMaterials; }

    // --- Plates --------------------------------------------------------------------------

    // The plates show `plate` (the demo plate for an empty text). The first call
    // with a car gives every plate ("chepai") materials of its own that show the
    // plate texture; later ones only put a new texture on them when the text
    // differs. Without the plate atlas no texture is made and the plates keep what
    // they show, but the text is recorded all the same.
    void setPlate(const QString& plate);
    const QList<MaterialSlot>& plateMaterials() const { return m_plateMaterials; }

    // --- Lamps -------------------------------------------------------------------------

    // Gives the head and tail lamps materials of the program's own (the file's
    // looks without glow or clear coat) and shows them as lightsOn() says; once,
    // after dress().
    void prepareLamps();
    // Shows the lamps lit or unlit over `seconds`, eased in and out (at once for
    // 0). A change already on its way to that look is left to finish.
    void setLightsOn(bool on, double seconds = 0);
    bool lightsOn() const { return m_lightsOn; }
    const QList<LampMaterial>& lampMaterials() const { return m_lampMats; }
    // The lamp's look lit or unlit.
    static SceneMaterial lampLook(const LampMaterial& lamp, bool on);

    // --- Ambient strips ----------------------------------------------------------------

    // Adds the five ambient-light strips to the car, once: one along the dashboard
    // and one along each door, a door's strip hanging under that door's pivot
    // (indexed as the car state's doors) when there is one and otherwise under the
    // car, so that it swings with its door. They show their colour at once.
    void buildAmbientStrips(SceneFactory& factory, const std::array<QQuick3DObject*, 4>& doorPivots = {});
    // The demo state's ambient flag: on lights the strips even when the appearance
    // gives no colour (in ice blue), off hides them whatever the colour, none
    // leaves them to the appearance.
    void setAmbientOverride(std::optional<bool> on);
    // The strips' colour now: nothing when they are off.
    std::optional<QColor> ambientStripColour() const;
    const QList<QQuick3DObject*>& ambientStripNodes() const { return m_stripNodes; }

private:
    void applyLamps(double seconds);
    void applyAmbientStrips();

    Animator* m_animator;
    QPointer<QQuick3DObject> m_root;
    QSet<const QQuick3DObject*> m_pristine; // models dressed from the file's materials
    QList<MaterialSlot> m_paintMaterials;
    std::optional<RgbColor> m_appliedPaint;
    std::optional<ModelAppearance> m_appliedAppearance;
    bool m_platesInstalled = false;
    QList<MaterialSlot> m_plateMaterials;
    QString m_currentPlate;
    QList<LampMaterial> m_lampMats;
    bool m_lightsOn = false;
    bool m_lampsHeadingOn = false; // where a running lamp change goes
    SceneMaterial m_stripMaterial;
    QList<QQuick3DObject*> m_stripNodes;
    std::optional<bool> m_ambientOverride;
};
