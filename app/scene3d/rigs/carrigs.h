#pragma once

// The moving parts of a built car and the state they show. The rigs are made once
// from the model: the doors with their windows, the outside mirrors, the wheels,
// the sunroof, the trunk lid and the hood, with the engine bay under the hood and,
// on the car's dressing, the lamps' own materials and the ambient strips (a door's
// strip swings with its door). A CarModelState is then shown on them: the first at
// once, every later one by moving only the parts that differ, each over its own
// time, or at once when asked.
//
// The exterior scene rigs its car with it; without an animator every state
// shows at once, as a car drawn offscreen needs. It owns no node (they belong to
// the scene). Used on the thread that owns the scene.

#include "scene3d/carnodes/carnodes.h"
#include "scene3d/carstate/carstate.h"

#include <QList>
#include <QPointer>
#include <QQuick3DObject>
#include <QVector3D>

#include <array>
#include <optional>

class Animator;
class CarDressing;
class SceneFactory;

enum class CarPart { Lamps, Door, Window, Sunroof, Trunk, Hood, Mirrors };

struct PartChange {
    CarPart part = CarPart::Lamps;
    int index = 0; // the door or window; 0 otherwise
    double seconds = 0;
    bool operator==(const PartChange&) const = default;
};

// The parts to move from `shown` to `next`, in the order they are moved (lamps,
// then each door followed by its window, sunroof, trunk, hood, mirrors), each
// with its duration: lamps 0.4 s, doors 0.7 s, windows 0.6 s, sunroof 0.6 s,
// trunk 0.7 s, hood 0.7 s, mirrors 0.6 s. With nothing shown yet every part is
// set, at once. The ambient flag moves no part.
QList<PartChange> stateChanges(const std::optional<CarModelState>& shown, const CarModelState& next);

class CarRigs {
public:
    // The lamps are switched on `dressing` (none: a car without lamps, and no
    // strips); timed changes run on `animator` (none: every change at once).
    explicit CarRigs(CarDressing* dressing = nullptr, Animator* animator = nullptr);
    CarRigs(const CarRigs&) = delete;
    CarRigs& operator=(const CarRigs&) = delete;

    // Rigs the car's normalised container `root`, once, in this order: the lamps'
    // materials, the doors, the mirrors, the wheels, the sunroof, the trunk, the
    // hood, the engine bay and the ambient strips. A part the model lacks gets no
    // rig, and its state is then ignored.
    void build(SceneFactory& factory, QQuick3DObject* root);

    // Shows `state`. The first state is set at once; each later one moves only the
    // parts that differ from the state shown, each over its duration (see
    // stateChanges()), eased in and out, or at once when `animated` is false. The
    // same state again changes nothing.
    void show(const CarModelState& state, bool animated = true);
    const std::optional<CarModelState>& shownState() const { return m_shown; }

    // Turns every wheel about its axle (the drive-in rolls them).
    void setWheelTurn(float radians);

    // Indexed as the car state's doors: left front, right front, left rear, right rear.
    const std::array<std::optional<DoorRig>, 4>& doorRigs() const { return m_doorRigs; }
    const QList<MirrorRig>& mirrorRigs() const { return m_mirrorRigs; } // left first
    // Front left, front right, rear left, rear right; absent wheels leave no gap.
    const QList<QQuick3DObject*>& wheelPivots() const { return m_wheelPivots; }
    QQuick3DObject* sunroofPivot() const { return m_sunroofPivot; }
    QVector3D sunroofHome() const { return m_sunroofHome; } // the pivot's position when closed
    float sunroofSlide() const { return m_sunroofSlide; } // how far it slides back when open
    QQuick3DObject* trunkPivot() const { return m_trunkPivot; }
    QQuick3DObject* hoodPivot() const { return m_hoodPivot; }

private:
    void turnTo(QQuick3DObject* node, const QQuaternion& rotation, double seconds);
    void moveTo(QQuick3DObject* node, const QVector3D& position, double seconds);

    CarDressing* m_dressing;
    Animator* m_animator;
    bool m_built = false;
    std::array<std::optional<DoorRig>, 4> m_doorRigs;
    QList<MirrorRig> m_mirrorRigs;
    QList<QQuick3DObject*> m_wheelPivots;
    QPointer<QQuick3DObject> m_sunroofPivot;
    QPointer<QQuick3DObject> m_trunkPivot;
    QPointer<QQuick3DObject> m_hoodPivot;
    QVector3D m_sunroofHome;
    float m_sunroofSlide = 0;
    std::optional<CarModelState> m_shown;
};
