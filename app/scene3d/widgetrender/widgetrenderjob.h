#pragma once

// One widget car picture to make (or one frame of the pose editor's live preview):
// the inputs it shows, the parsed model file they name, its size, and, for a picture
// someone waits for, where the picture goes once made.

#include "scene3d/carscene/widgethandoff.h"
#include "scene3d/gltf/gltfdocument.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

struct WidgetRenderJob {
    WidgetRenderRequest request;
    // The model file's document, parsed on the main thread's cache; null when the
    // file was never read there (the worker then reads it itself).
    std::shared_ptr<const GltfDocument> document;
    // The picture's size in pixels; empty: the painter's own (the widget picture's).
    QSize size;
    // Receives the picture on the thread of `handBackContext`; dropped when that
    // object is gone, or when no picture was made.
    std::function<void(const QImage&)> handBack;
    QPointer<QObject> handBackContext;

    bool hasHandBack() const { return handBack && handBackContext; }
};

// Where flushed jobs go: a single waiting slot in which the newest job wins.
class WidgetRenderSlot {
public:
    virtual ~WidgetRenderSlot() = default;
    virtual void put(WidgetRenderJob job) = 0;
};
