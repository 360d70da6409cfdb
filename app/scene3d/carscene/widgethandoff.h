#pragma once

// Where the exterior scene hands its inputs on to the widget car picture. The
// scene calls it at the end of every update, and flushes it when its drive-in
// completes, when a later scene starts turning at once, and whenever a pan on the
// car begins. The picture's own rules (comparing with the last picture, the
// debounce, the worker) live behind this interface.

#include "appearance/appearance.h"
#include "scene3d/carstate/carstate.h"

#include <QString>
#include <QUrl>

struct WidgetRenderRequest {
    QUrl modelURL;
    RgbColor paint;
    QString plate;
    ModelAppearance appearance;
    int lightCount = 3; // as set, not held to 1...5
    double yawDeg = 0;
    double pitchDeg = 0;
    CarModelState state; // the vehicle's, never demo mode's
    bool operator==(const WidgetRenderRequest&) const = default;
};

class WidgetRenderHandOff {
public:
    virtual ~WidgetRenderHandOff() = default;
    // The inputs of the latest update; `introCompleted` tells whether a picture may
    // be scheduled now or must wait for flush().
    virtual void request(const WidgetRenderRequest& request, bool introCompleted) = 0;
    // The intro has completed or been cut short: a waiting request may go now.
    virtual void flush() = 0;
};

// Until the widget car picture exists: takes everything, does nothing.
class NoWidgetRender : public WidgetRenderHandOff {
public:
    void request(const WidgetRenderRequest&, bool) override { }
    void flush() override { }
    static NoWidgetRender& instance()
    {
        static NoWidgetRender none;
        return none;
    }
};
