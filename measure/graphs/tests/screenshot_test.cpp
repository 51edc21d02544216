// The graph windows and the magnifier on a real X server (run under Xvfb):
// the graph panels as the server shows them must be the pictures the pass
// drew, and the magnifier must show the picture's pixels as blocks; the
// windows' pictures are written to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "measure/graphs/graphforms.h"
#include "measure/graphs/graphpass.h"

using namespace zelcam::measure;

namespace {

QApplication& screenApplication()
{
    static int argc = 1;
    static char name[] = "test_graphs_screenshot";
    static char* argv[] = { name, nullptr };
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Red rises along the rows, green down the columns, blue in a bright square.
Picture picture(int w, int h)
{
    Picture p;
    p.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.Pixels.data() + (size_t(y) * w + x) * 3;
            px[2] = uint8_t(x * 255 / (w - 1));
            px[1] = uint8_t(255 - y * 255 / (h - 1));
            px[0] = (x / 8 + y / 8) % 2 ? 200 : 40;
        }
    return p;
}

QImage shotOf(QWidget* window, QWidget* part)
{
    const QPoint origin = part->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), origin.x(), origin.y(), part->width(), part->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(GraphScreenshot, GraphsAndTheMagnifierShowOnScreen)
{
    screenApplication();
    MeasureState state;
    state.Frame.StillBitmap = picture(160, 120);
    state.Frame.WorkMode = 1;
    state.Cursor = { 60, 40, 20, 10 };
    state.Windows.KZoom = 5;
    const GraphButtons shown { true, true, true, true, true, false };
    state.Windows.GrButtons = state.Windows.GrYButtons = state.Windows.ZGrButtons = shown;
    TGrForm gr(state);
    TGrYForm grY(state);
    TZGrForm zgr(state);
    TZoomForm zoom(state);
    gr.setGeometry(20, 20, 500, 260);
    grY.setGeometry(540, 20, 300, 420);
    zgr.setGeometry(20, 320, 378, 322);
    zoom.setGeometry(420, 460, 377, 400);
    for (QWidget* w : std::initializer_list<QWidget*> { &gr, &grY, &zgr, &zoom }) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    ASSERT_TRUE(DrawGraphWindows(state, { &zoom, {}, &gr, &grY, &zgr, nullptr }));
    QTest::qWait(300); // painted by the X server

    for (TGraphWindow* w : std::initializer_list<TGraphWindow*> { &gr, &grY, &zgr }) {
        SCOPED_TRACE(w->objectName().toStdString());
        const QImage shot = shotOf(w, w->Panel3);
        const QImage& drawn = w->Panel3->image();
        ASSERT_EQ(shot.size(), drawn.size());
        int differ = 0, lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb s = shot.pixel(x, y) | 0xFF000000u;
                if (s != (drawn.pixel(x, y) | 0xFF000000u) && differ++ < 5)
                    ADD_FAILURE() << x << "," << y << " shows " << std::hex << s;
                lit += (s & 0xFFFFFF) != 0;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(lit, shot.width()); // the curves and the grid are there
    }
    // The row graph's red curve reaches the top at the last column (255).
    {
        const QImage shot = shotOf(&gr, gr.Panel3);
        const int wc = shot.width() - 2;
        EXPECT_EQ(shot.pixel(wc * 159 / 160 + 1, 0) | 0xFF000000u, qRgb(255, 0, 0));
    }

    // The magnifier: 11 x 11 picture pixels over the image, each a block.
    const QImage shot = shotOf(&zoom, zoom.Image1);
    const int s = zoom.ZoomSpan();
    ASSERT_EQ(s, 11);
    for (int r : { 0, 3, 8 })
        for (int c : { 1, 6, 10 }) {
            const int x = (2 * c + 1) * shot.width() / (2 * s), y = (2 * r + 1) * shot.height() / (2 * s);
            const uint8_t* px = state.Frame.StillBitmap.Pixels.data() + (size_t(40 + r - 5) * 160 + 60 + c - 5) * 3;
            if (x == shot.width() / 2 || y == shot.height() / 2)
                continue; // the cross
            EXPECT_EQ(shot.pixel(x, y) | 0xFF000000u, qRgb(px[2], px[1], px[0])) << r << "," << c;
        }

    QDir().mkpath(QStringLiteral(ZELCAM_SCREENSHOTS));
    EXPECT_TRUE(gr.screen()->grabWindow(gr.winId()).save(QStringLiteral(ZELCAM_SCREENSHOTS "/graph_row.png")));
    EXPECT_TRUE(grY.screen()->grabWindow(grY.winId()).save(QStringLiteral(ZELCAM_SCREENSHOTS "/graph_column.png")));
    EXPECT_TRUE(zgr.screen()->grabWindow(zgr.winId()).save(QStringLiteral(ZELCAM_SCREENSHOTS "/graph_zoom_row.png")));
    EXPECT_TRUE(zoom.screen()->grabWindow(zoom.winId()).save(QStringLiteral(ZELCAM_SCREENSHOTS "/magnifier.png")));
}
