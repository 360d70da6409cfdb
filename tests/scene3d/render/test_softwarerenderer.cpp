// Which renderer names count as a software rasteriser, and what a real window
// under the test display reports.
#include "scene3d/render/softwarerenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

class SoftwareRendererTest : public QObject {
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("software");

        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("llvmpipe under zink") << "zink (llvmpipe (LLVM 15.0.6, 256 bits))" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("old swrast") << "Software Rasterizer" << true;
        QTest::newRow("swrast by name") << "Mesa swrast" << true;
        QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
        QTest::newRow("Windows' fallback") << "Microsoft Basic Render Driver" << true;
        QTest::newRow("upper case") << "LLVMPIPE" << true;
        // Mesa's drivers for real cards name the LLVM they compile with.
        QTest::newRow("radeon on LLVM") << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)"
                                        << false;
        QTest::newRow("vmware svga") << "SVGA3D; build: RELEASE;  LLVM;" << false;
        QTest::newRow("intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("nvidia") << "NVIDIA GeForce GTX 1080/PCIe/SSE2" << false;
        QTest::newRow("virgl") << "virgl (NVIDIA GeForce RTX 3060)" << false;
        QTest::newRow("unknown") << "" << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareRendererName(name), software);
    }

    // A window's watch comes to the answer the display's OpenGL gives, read here
    // on a context of the test's own.
    void windowReportsItsRenderer()
    {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        QVERIFY(context.create());
        QVERIFY(context.makeCurrent(&surface));
        const QString name =
            QString::fromLatin1(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
        context.doneCurrent();
        const bool software = isSoftwareRendererName(name);

        QQuickWindow window;
        window.resize(64, 64);
        SoftwareRendererWatch watch;
        QSignalSpy changed(&watch, &SoftwareRendererWatch::softwareChanged);
        watch.setWindow(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QVERIFY(watch.isSoftware()); // not known yet
        QTRY_COMPARE_WITH_TIMEOUT(watch.isSoftware(), software, 5000);
        // A watch made later starts from what this window said.
        QCOMPARE(SoftwareRendererWatch().isSoftware(), software);
        QVERIFY2(changed.size() <= 1, qPrintable(name));
    }
};

QTEST_MAIN(SoftwareRendererTest)
#include "test_softwarerenderer.moc"
