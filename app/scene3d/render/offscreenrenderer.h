#pragma once

// Draws a Qt Quick scene (typically an item holding a View3D) into an image without
// showing a window, through a render control on our own OpenGL context.
//
// The renderer, its content and everything created for the content live on one
// thread: the one that constructs the renderer, which may be a worker thread without
// an event loop. Construct it only once the QGuiApplication exists, and destroy it on
// the same thread. It needs a display (an X server) to get an OpenGL context.
//
// The surface its context draws with may only be made on the GUI thread (on some
// platforms it is a hidden window): a renderer made there makes its own; one made on a
// worker is handed a surface that makeSurface() made on the GUI thread, and without
// one it is not valid.

#include <QImage>
#include <QOffscreenSurface>
#include <QSize>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QUrl;

class OffscreenRenderer {
public:
    // `surface`, when given, must outlive the renderer.
    explicit OffscreenRenderer(QSize size = {960, 600}, int samples = 4, QOffscreenSurface* surface = nullptr);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // A surface for renderers on another thread, with the buffers they draw with. GUI
    // thread only: elsewhere, and without a QGuiApplication, null. Destroy it on the
    // GUI thread too, once the renderers that draw with it are gone.
    static std::unique_ptr<QOffscreenSurface> makeSurface();

    // False when no OpenGL context or scene graph could be set up; render() then
    // returns null images.
    bool isValid() const;
    QSize size() const;

    // The window the content lives in (never shown); its colour fills what the
    // content leaves uncovered.
    QQuickWindow* window() const;

    // An engine for QML content, made on first use and owned by the renderer; it
    // outlives the content and finds the program's QML modules under qrc:/qt/qml.
    QQmlEngine& engine();

    // Places `root` in the window, sized to fill it. The renderer owns it from then
    // on and deletes the previous content. `root` must live on the renderer's thread.
    void setContent(QQuickItem* root);
    QQuickItem* content() const;

    // Creates the QML file or resource at `url` in engine() and makes its root item
    // the content. Returns that item, or nullptr (content unchanged) when the
    // component has errors, does not load synchronously or has no item as root.
    QQuickItem* loadContent(const QUrl& url);

    // Polishes, synchronises and renders one frame and reads it back: an image of
    // size(), top row first, in premultiplied RGBA8888. Null on failure.
    QImage render();

    // Releases the scene graph and with it everything kept for the window's
    // drawing (Qt Quick 3D's caches included), then sets it up again: the content
    // stays, and the next render() prepares its resources anew. isValid() is false
    // when setting up again fails.
    void resetSceneGraph();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
