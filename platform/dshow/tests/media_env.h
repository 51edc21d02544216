#pragma once
// What the media graph's tests share: GStreamer with only the plugins the
// tests use (a private registry that scans no plugin folder, so what else
// the machine has cannot change what the tests find), the zelcam camera
// element registered in the process, a device provider of test devices
// (a test pattern camera, a DV camera and a microphone), the widget
// application on the offscreen platform, and a private driver registry.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/dshow/dshow.h"

namespace zelcam::dshow::testing {

#ifndef ZELCAM_GST_PLUGIN_DIR
#error "ZELCAM_GST_PLUGIN_DIR names the folder of GStreamer's installed plugins"
#endif

// The installed plugins the graphs of the tests use, by file name; where a
// plugin was renamed between GStreamer versions, each name it had.
inline const std::initializer_list<std::initializer_list<const char*>> kTestPlugins = {
    { "coreelements" }, // capsfilter, tee, valve, queue, fakesink, filesink
    { "app" }, // appsink, appsrc
    { "videoconvertscale", "videoconvert" }, // videoconvert, videoscale
    { "videoscale" }, // videoscale before the two were one plugin
    { "videotestsrc" },
    { "audiotestsrc" },
    { "audioconvert" },
    { "audioresample" },
    { "jpeg" }, // jpegdec, jpegenc (a video compressor)
    { "alaw" }, // alawenc (an audio compressor)
    { "avi" }, // avimux
    { "dv" }, // dvdemux, dvdec
};

// Names of the test devices.
inline constexpr const char* kPatternCamera = "Test Pattern Camera";
inline constexpr const char* kDvCamera = "Test DV Camera";
inline constexpr const char* kMicrophone = "Test Microphone";

class MediaEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::filesystem::path registryDir_;
};

QApplication& application();

// Pumps the Qt event loop until done() or the timeout; done()'s last answer.
bool waitFor(const std::function<bool()>& done, int milliseconds);

// Releases an interface pointer held in a variable and clears it.
template <class T>
void release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// A grabber callback that lives as long as its owner says: BufferCB is
// what a test looks at.
class FrameCallback : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
            *object = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
};

// A new filter graph with its capture graph builder and media control.
HRESULT makeCaptureGraph(IGraphBuilder** graph, ICaptureGraphBuilder2** builder, IMediaControl** control);

// The moniker of the video, audio or compressor device of that friendly
// name in the category; nullptr when there is none.
IMoniker* monikerOf(REFCLSID category, const std::string& friendlyName);
// The friendly names of a category, in the enumerator's order.
std::vector<std::string> friendlyNames(REFCLSID category);

} // namespace zelcam::dshow::testing
