#pragma once

// The rules of the exterior car's motion that need no scene: how large the car is
// drawn, where the camera rests and how far a pinch or a drag may move it, and
// which taps count.

#include <QPointF>
#include <QVector3D>

#include <optional>

// --- Size --------------------------------------------------------------------------

// The owner's model size, held to 0.85...1.25.
float clampedUserScale(double scale);
// The car's scale: k = base × user × (1 − 0.12 × lift), drawn 7 % lower and 4 %
// longer than uniform: (k, 0.93 k, 1.04 k).
QVector3D carScale(float baseScale, float userScale, float lift);

// --- Camera ------------------------------------------------------------------------

// The camera's rest position and aim, lowered by 0.35 when the cards are fully
// lifted.
QVector3D restPosition(float lift);
QVector3D restTarget(float lift);
// The rest position after a vertical drag of `dy` points (down raises the camera):
// the elevation about the target moves by 0.005 rad per point, held to 30° to 1.35
// rad, at the same distance, on the diagonal x = z.
QVector3D draggedCameraPosition(const QVector3D& position, const QVector3D& target, float dy);
// How far a pinch of `scale` brings the camera in: held to 0.6 and to the lesser
// of 1.7 and the limit that keeps the camera out of the car. `carYaw` is the car's
// turn, absent when there is no car.
float pinchFactor(float scale, const QVector3D& position, const QVector3D& target, std::optional<float> carYaw);

// --- Taps --------------------------------------------------------------------------

enum class TapTarget { Ignored, Model, Blank };
// What a tap at `point` (view points) reaches: nothing within 0.25 s of a pan's
// end; the blank-tap callback whenever the A/C panel is open; nothing in the top
// 120 points while the cards are down (lift below 0.5); otherwise the model.
TapTarget tapTarget(QPointF point, double secondsSincePanEnd, bool acPanelOpen, float lift);
