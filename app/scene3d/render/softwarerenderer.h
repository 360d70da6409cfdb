#pragma once

// Whether a window is drawn by a software rasteriser rather than a graphics card.
// Multisampling there costs about half of every frame, so the car's view draws
// without it on such a renderer and keeps it everywhere else.

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickWindow;

// True for the names the software rasterisers give themselves as their
// renderer: Mesa's llvmpipe, softpipe and swrast ("Software Rasterizer"),
// SwiftShader and Windows' "Microsoft Basic Render Driver". Case is ignored. An
// empty or unknown name is taken for a graphics card.
bool isSoftwareRendererName(const QString& rendererName);

// Reads the renderer name of a window's OpenGL context once, on its render
// thread while the context is current (with the first frame it syncs), and
// reports whether it is a software one. Until then, and for a window drawn
// through another graphics API, it answers what the last window read in this
// process said, and true while none has: a view that starts without
// multisampling and takes it up on a graphics card costs one frame there, where
// the other way round a software renderer would prepare every material's
// pipeline twice. GUI thread only.
class SoftwareRendererWatch : public QObject {
    Q_OBJECT

public:
    explicit SoftwareRendererWatch(QObject* parent = nullptr);
    ~SoftwareRendererWatch() override;

    void setWindow(QQuickWindow* window);
    bool isSoftware() const { return m_software; }

signals:
    void softwareChanged();

private:
    void disconnectWindow();
    void report(bool software);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_sync;
    bool m_software;
};
