#include "scene3d/render/offscreenrenderer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QThread>
#include <QUrl>

namespace {

// The buffers the renderer draws with and the kind of OpenGL: what chooses the
// configuration that its context and its surface share.
QSurfaceFormat bufferFormat()
{
    QSurfaceFormat format;
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES)
        format.setRenderableType(QSurfaceFormat::OpenGLES);
    return format;
}

// The context the renderer draws with: the newest of OpenGL 4.3 and 3.3 core
// (OpenGL ES 3.1 and 3.0) that the driver gives, which Qt Quick 3D content needs,
// else the driver's default. Chosen once, by trying contexts; the multisampling is
// the render target's.
QSurfaceFormat drawingFormat()
{
    static const QSurfaceFormat chosen = [] {
        const QSurfaceFormat format = bufferFormat();
        const bool gles = format.renderableType() == QSurfaceFormat::OpenGLES;
        const QList<QPair<int, int>> versions =
            gles ? QList<QPair<int, int>>{{3, 1}, {3, 0}} : QList<QPair<int, int>>{{4, 3}, {3, 3}};
        for (const auto& version : versions) {
            QSurfaceFormat candidate = format;
            if (!gles)
                candidate.setProfile(QSurfaceFormat::CoreProfile);
            candidate.setVersion(version.first, version.second);
            QOpenGLContext probe;
            probe.setFormat(candidate);
            if (probe.create() && probe.format().version() >= version)
                return candidate;
        }
        return format;
    }();
    return chosen;
}

} // namespace

struct OffscreenRenderer::Private {
    QSize size;
    int samples = 1;
    bool valid = false;

    std::unique_ptr<QOpenGLContext> context;
    QOffscreenSurface* surface = nullptr;
    std::unique_ptr<QOffscreenSurface> ownSurface;
    QQuickRenderControl* control = nullptr;
    QQuickWindow* window = nullptr;
    QPointer<QQuickItem> content;
    QQmlEngine* engine = nullptr;
    GLuint texture = 0;
    GLuint drawnFramebuffer = 0; // holds `texture` when it is multisample
    GLuint resolved = 0;
    GLuint readFramebuffer = 0;

    bool setUp();
    bool makeCurrent() { return context && surface && context->makeCurrent(surface); }
    QImage readBack();
    void tearDown();
};

bool OffscreenRenderer::Private::setUp()
{
    if (!qGuiApp || size.isEmpty() || samples < 1)
        return false;
    // The render target below is an OpenGL texture; another scene graph API
    // (chosen by the application or the environment) cannot draw into it.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return false;

    if (!surface) {
        ownSurface = makeSurface();
        surface = ownSurface.get();
    }
    if (!surface || !surface->isValid())
        return false;
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(drawingFormat());
    if (!context->create() || !makeCurrent())
        return false;

    // The scene graph draws into `texture`: a multisample one when samples > 1,
    // which is resolved into `resolved` for reading back. Without multisample
    // textures (before OpenGL 4.3 / ES 3.1) it draws with one sample.
    const QPair<int, int> version = context->format().version();
    const bool multisampleTextures = context->isOpenGLES()
        ? version >= qMakePair(3, 1)
        : version >= qMakePair(4, 3) || context->hasExtension("GL_ARB_texture_storage_multisample");
    if (!multisampleTextures)
        samples = 1;
    QOpenGLExtraFunctions* gl = context->extraFunctions();
    gl->glGenTextures(1, &texture);
    if (samples > 1) {
        gl->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture);
        gl->glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, size.width(), size.height(),
                                      GL_TRUE);
        gl->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        gl->glGenFramebuffers(1, &drawnFramebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, drawnFramebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, texture, 0);
        if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
        gl->glGenRenderbuffers(1, &resolved);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, resolved);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width(), size.height());
        gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
        gl->glGenFramebuffers(1, &readFramebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
    } else {
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glGenFramebuffers(1, &readFramebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
    if (!complete)
        return false;

    control = new QQuickRenderControl;
    window = new QQuickWindow(control);
    window->resize(size);
    window->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(context.get()));
    if (!control->initialize())
        return false;
    window->setRenderTarget(QQuickRenderTarget::fromOpenGLTexture(texture, size, samples));
    return true;
}

QImage OffscreenRenderer::Private::readBack()
{
    if (!makeCurrent())
        return {};
    QOpenGLExtraFunctions* gl = context->extraFunctions();
    for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) { }
    if (drawnFramebuffer) {
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, drawnFramebuffer);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, readFramebuffer);
        gl->glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
    }
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, readFramebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    const bool ok = gl->glGetError() == GL_NO_ERROR;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
    if (!ok)
        return {};
    // OpenGL's first row is the bottom one.
    return image.mirrored(false, true);
}

void OffscreenRenderer::Private::tearDown()
{
    // The render control goes first: it releases the scene graph while the window
    // and the items still exist. Then the items, their window, and their engine.
    delete control;
    control = nullptr;
    delete content;
    delete window;
    window = nullptr;
    delete engine;
    engine = nullptr;
    // The scene graph hands some of its objects to deleteLater(); without an event
    // loop on this thread (a worker's usual case) nothing else would delete them.
    if (QThread::currentThread()->loopLevel() == 0)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (makeCurrent()) {
        QOpenGLFunctions* gl = context->functions();
        if (readFramebuffer)
            gl->glDeleteFramebuffers(1, &readFramebuffer);
        if (drawnFramebuffer)
            gl->glDeleteFramebuffers(1, &drawnFramebuffer);
        if (resolved)
            gl->glDeleteRenderbuffers(1, &resolved);
        if (texture)
            gl->glDeleteTextures(1, &texture);
        context->doneCurrent();
    }
    context.reset();
    surface = nullptr;
    ownSurface.reset();
}

OffscreenRenderer::OffscreenRenderer(QSize size, int samples, QOffscreenSurface* surface)
    : d(std::make_unique<Private>())
{
    d->size = size;
    d->samples = samples;
    d->surface = surface;
    d->valid = d->setUp();
}

std::unique_ptr<QOffscreenSurface> OffscreenRenderer::makeSurface()
{
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread())
        return nullptr;
    // Without trying contexts here: the version is no matter of the surface's.
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(bufferFormat());
    surface->create();
    return surface;
}

OffscreenRenderer::~OffscreenRenderer()
{
    d->tearDown();
}

bool OffscreenRenderer::isValid() const
{
    return d->valid;
}

QSize OffscreenRenderer::size() const
{
    return d->size;
}

QQuickWindow* OffscreenRenderer::window() const
{
    return d->window;
}

QQmlEngine& OffscreenRenderer::engine()
{
    if (!d->engine) {
        d->engine = new QQmlEngine;
        // Where the program's QML modules keep their files.
        d->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Errors of the content surface through loadContent's result, not as output.
        d->engine->setOutputWarningsToStandardError(false);
    }
    return *d->engine;
}

void OffscreenRenderer::setContent(QQuickItem* root)
{
    if (root == d->content)
        return;
    delete d->content;
    d->content = root;
    if (!root || !d->window)
        return;
    root->setParent(d->window->contentItem());
    root->setParentItem(d->window->contentItem());
    root->setPosition({0, 0});
    root->setSize(d->size);
}

QQuickItem* OffscreenRenderer::content() const
{
    return d->content;
}

QQuickItem* OffscreenRenderer::loadContent(const QUrl& url)
{
    QQmlComponent component(&engine(), url, QQmlComponent::PreferSynchronous);
    if (!component.isReady())
        return nullptr;
    QObject* object = component.create();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        return nullptr;
    }
    setContent(item);
    return item;
}

void OffscreenRenderer::resetSceneGraph()
{
    if (!d->valid)
        return;
    d->control->invalidate();
    // As in tearDown(): what the scene graph handed to deleteLater() goes now.
    if (QThread::currentThread()->loopLevel() == 0)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    d->valid = d->makeCurrent() && d->control->initialize();
    if (d->valid)
        d->window->setRenderTarget(QQuickRenderTarget::fromOpenGLTexture(d->texture, d->size, d->samples));
}

QImage OffscreenRenderer::render()
{
    if (!d->valid)
        return {};
    d->control->polishItems();
    d->control->beginFrame();
    d->control->sync();
    d->control->render();
    d->control->endFrame();
    return d->readBack();
}
