import QtQuick
import Tovren.Components

// A number moving as a spring of `response` seconds and `damping` fraction settles:
// Motion's duration and curve for the pair, for a Behavior.
NumberAnimation {
    required property real response
    required property real damping

    duration: Motion.springDuration(response, damping)
    easing.type: Easing.BezierSpline
    easing.bezierCurve: Motion.springCurve(response, damping)
}
