// The video window painting the camera offscreen: placed in its owner
// through the graph's IVideoWindow, letterboxed or stretched, in full
// screen and back with its keys passed to the owner, and showing what the
// grabber's callback drew where the callback drew it. And the stream format
// page of a capture pin in the property frame.
#include "platform/dshow/tests/media_env.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QDialogButtonBox>

#include <mutex>

#include "platform/com/propertyframe.h"
#include "platform/dshow/filter.h"
#include "platform/dshow/mediatype.h"
#include "platform/dshow/videowindow.h"

using namespace zelcam::dshow;
using namespace zelcam::dshow::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

// Paints the first rows in memory (the bottom of the bottom-up picture) red.
class BottomPainter final : public FrameCallback {
public:
    // Changes the samples in place, so the test can see whether a drawing made in the callback
    // reaches the window. Points are stored blue, green, red.
    HRESULT BufferCB(double, BYTE* buffer, LONG length) override
    {
        // A row of 640 x 3 = 1920 bytes is already a multiple of four, so there is no padding to
        // skip and 20 rows are 38400 bytes.
        const LONG rows = 3 * 640 * 20; // twenty rows of a 640-wide picture
        // The test on i + 2 keeps the whole triple inside the buffer even when its length is not a
        // multiple of three.
        for (LONG i = 0; i + 2 < std::min(length, rows); i += 3) {
            buffer[i] = 0;
            buffer[i + 1] = 0;
            buffer[i + 2] = 255;
        }
        return S_OK;
    }
};

// Plays the owner window: the count tells whether a key sent to the full-screen video was handed
// on.
class KeyCatcher : public QWidget {
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
    }
};

// Builds a capture graph holding only the test camera; each test adds what it needs. The pointers
// start as null because TearDown also runs when SetUp stops half way.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(makeCaptureGraph(&graph_, &builder_, &control_), S_OK);
        IMoniker* moniker = monikerOf(CLSID_VideoInputDeviceCategory, kPatternCamera);
        ASSERT_NE(moniker, nullptr);
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&source_)), S_OK);
        moniker->Release();
        ASSERT_EQ(graph_->AddFilter(source_, nullptr), S_OK);
    }
    void TearDown() override
    {
        // The graph is stopped before the interfaces are released, so no frame is under way while
        // they go.
        if (control_)
            control_->Stop();
        release(window_);
        release(source_);
        release(control_);
        release(builder_);
        release(graph_);
    }

    // The renderer is found by the name its constructor gives it. The reference is released at
    // once: the graph still holds the filter, so the widget stays valid as long as the filter is
    // in the graph.
    VideoWidget* widget()
    {
        IBaseFilter* renderer = nullptr;
        EXPECT_EQ(graph_->FindFilterByName(u"Video Renderer", &renderer), S_OK);
        auto* video = dynamic_cast<VideoRenderer*>(filterOf(renderer));
        release(renderer);
        return video ? video->widget() : nullptr;
    }

    // Before the graph: it outlives the graph's streaming threads.
    BottomPainter painter_;
    IGraphBuilder* graph_ = nullptr;
    ICaptureGraphBuilder2* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    IBaseFilter* source_ = nullptr;
    IVideoWindow* window_ = nullptr;
};

} // namespace

TEST(VideoWidgetTest, PicturesAreLetterboxedOrStretched)
{
    const QRect area(0, 0, 400, 400);
    // 640 x 480 in a width of 400 becomes 400 x 300; the 100 rows left over are split into 50
    // above and 50 below.
    EXPECT_EQ(VideoWidget::pictureRect(area, QSize(640, 480), true), QRect(0, 50, 400, 300));
    EXPECT_EQ(VideoWidget::pictureRect(area, QSize(480, 640), true), QRect(50, 0, 300, 400));
    EXPECT_EQ(VideoWidget::pictureRect(area, QSize(640, 480), false), area);
    // A frame without a size has no shape to keep, so the whole area is returned.
    EXPECT_EQ(VideoWidget::pictureRect(area, QSize(), true), area);
}

TEST_F(WindowTest, TheWindowShowsTheStreamInItsOwnerWhereTheGrabberDrewIt)
{
    // Without a renderer the graph has no window.
    void* none = nullptr;
    EXPECT_EQ(graph_->QueryInterface(IID_IVideoWindow, &none), E_NOINTERFACE);

    // The 640 x 480 format of a test camera whose bars are on the left white.
    IAMStreamConfig* config = nullptr;
    ASSERT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_, IID_IAMStreamConfig,
                  reinterpret_cast<void**>(&config)),
        S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    // Set before the stream is rendered, so that the graph is connected at the width of 640 that
    // BottomPainter counts on.
    ASSERT_EQ(config->SetFormat(type), S_OK);
    DeleteMediaType(type);
    config->Release();
    IBaseFilter* grabber = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                  reinterpret_cast<void**>(&grabber)),
        S_OK);
    ISampleGrabber* grab = nullptr;
    ASSERT_EQ(grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grab)), S_OK);
    AM_MEDIA_TYPE rgb {};
    rgb.majortype = MEDIATYPE_Video;
    rgb.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(grab->SetMediaType(&rgb), S_OK);
    // The 1 selects BufferCB, the one callback method BottomPainter overrides; 0 would ask for
    // SampleCB.
    ASSERT_EQ(grab->SetCallback(&painter_, 1), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabber, u"SampleGrabber"), S_OK);
    // With no renderer named, RenderStream ends the chain in the default one. That is why the
    // query for IVideoWindow, refused above, succeeds below.
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_, grabber, nullptr), S_OK);

    KeyCatcher owner;
    owner.resize(400, 400);
    ASSERT_EQ(graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window_)), S_OK);
    // The handle is a QWidget pointer here: VideoRenderer::setOwner casts it straight back.
    ASSERT_EQ(window_->put_Owner(reinterpret_cast<OAHWND>(&owner)), S_OK);
    ASSERT_EQ(window_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS), S_OK);
    ASSERT_EQ(window_->SetWindowPosition(0, 0, 400, 400), S_OK);
    ASSERT_EQ(window_->put_Visible(OATRUE), S_OK);
    owner.show();
    VideoWidget* video = widget();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->parentWidget(), &owner);
    video->setColor(Qt::blue);
    ASSERT_EQ(control_->Run(), S_OK);
    // The widget paints from this thread's event loop, so the frames can only be counted while
    // that loop gets to run.
    ASSERT_TRUE(waitFor([&] { return video->paintedFrames() >= 3; }, 10000));

    // grab() has the widget paint itself into a pixmap, so the check needs no real screen.
    QImage shot = video->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(400, 400));
    EXPECT_EQ(QColor(shot.pixel(200, 20)), QColor(Qt::blue)); // letterbox above
    EXPECT_EQ(QColor(shot.pixel(200, 380)), QColor(Qt::blue)); // and below
    EXPECT_GT(qGray(shot.pixel(10, 100)), 150); // the white bar on the left
    // The bottom rows of the picture (y 50 to 349) are the grabber's red.
    EXPECT_EQ(qRed(shot.pixel(200, 345)), 255);
    // Twenty of 480 rows shrink to about 12 of 300, roughly y 337 to 349, so 345 lies inside the
    // red.
    EXPECT_LT(qBlue(shot.pixel(200, 345)), 10);
    // Near the top the picture must not be red; it would be if the bottom-up rows were drawn
    // upside down.
    EXPECT_NE(qRed(shot.pixel(200, 60)) == 255 && qBlue(shot.pixel(200, 60)) < 10, true);

    video->setKeepAspectRatio(false);
    shot = video->grab().toImage();
    EXPECT_NE(QColor(shot.pixel(200, 20)), QColor(Qt::blue));
    // Stretched to 400 rows, the red band takes about the last 16, so it reaches 398.
    EXPECT_EQ(qRed(shot.pixel(200, 398)), 255);

    // Full screen: a window of its own, whose keys go to the owner.
    ASSERT_EQ(window_->put_FullScreenMode(OATRUE), S_OK);
    LONG full = OAFALSE;
    EXPECT_EQ(window_->get_FullScreenMode(&full), S_OK);
    EXPECT_EQ(full, OATRUE);
    EXPECT_TRUE(video->isWindow());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers before it returns, so the count can be read on the next line.
    QCoreApplication::sendEvent(video, &escape);
    EXPECT_EQ(owner.escapes, 1);
    ASSERT_EQ(window_->put_FullScreenMode(OAFALSE), S_OK);
    EXPECT_EQ(video->parentWidget(), &owner);
    LONG left = 0, top = 0, width = 0, height = 0;
    EXPECT_EQ(window_->GetWindowPosition(&left, &top, &width, &height), S_OK);
    // The place set before full screen must be back, relative to the owner again.
    EXPECT_EQ(QRect(left, top, width, height), QRect(0, 0, 400, 400));
    ASSERT_EQ(control_->Stop(), S_OK);
    // The owner is a local that dies before TearDown, and a Qt parent deletes its children.
    // Detaching the widget leaves its deletion to the renderer.
    window_->put_Owner(0);
    grab->Release();
    grabber->Release();
}

TEST_F(WindowTest, TheStreamFormatPageListsThePinsFormatsAndAppliesTheChosenOne)
{
    IAMStreamConfig* config = nullptr;
    ASSERT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_, IID_IAMStreamConfig,
                  reinterpret_cast<void**>(&config)),
        S_OK);
    ISpecifyPropertyPages* specify = nullptr;
    ASSERT_EQ(config->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
    CAUUID pages {};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    QStringList listed;
    // The property frame below blocks in its own event loop until it is closed. The timer is
    // therefore set first and fires inside that loop, where it reads the list and presses OK.
    QTimer::singleShot(0, [&] {
        QWidget* frame = QApplication::activeModalWidget();
        ASSERT_NE(frame, nullptr);
        auto* list = frame->findChild<QListWidget*>(QStringLiteral("FormatList"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        EXPECT_EQ(list->currentRow(), 0); // the format in force
        // Row 2 is the YUY2 format; the check on GetFormat below shows that OK applied it to the
        // pin.
        list->setCurrentRow(2);
        frame->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    IUnknown* object = config;
    ASSERT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Test Pattern Camera", 1, &object, pages.cElems, pages.pElems, 0, 0,
                  nullptr),
        S_OK);
    // GetPages allocated the array of page ids, and the caller frees it.
    CoTaskMemFree(pages.pElems);
    specify->Release();
    EXPECT_EQ(listed,
        QStringList({ "RGB24 320x240, 24 bits, 30 fps", "I420 640x480, 12 bits, 25 fps", "YUY2 160x120, 16 bits, 30 fps",
            "UYVY 160x120, 16 bits, 30 fps" }));
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_YUY2);
    DeleteMediaType(type);
    config->Release();
}
