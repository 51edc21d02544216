#pragma once
// Pages of ZelProxy under test: made as their factory makes them, bound to
// a recording filter in front of the zelcam driver on a simulated camera
// (or a scripted camera), and shown as the frame shows them, inside a
// holder that stays off screen, so no window takes the focus on its own.
// The waits of DelayMs are recorded, not waited.

#include <QByteArray>
#include <QFile>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "driver/tests/driver_fixture.h"
#include "platform/vcl/propertypage.h"
#include "platform/vcl/tests/qt_application.h"
#include "proxy/ZCustomProperty.h"
#include "proxy/tests/recording_filter.h"

using Log = std::vector<std::string>;

class PageTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        qtApplication();
        // What pages keep from one use to the next stays in the test's folder.
        previousConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString((registryDir_ / "config").string())));
        previousDelay_ = SetDelayHandler([this](int32_t milliseconds) {
            waits.push_back(milliseconds);
            if (duringDelay)
                duringDelay();
        });
    }

    void TearDown() override
    {
        for (IPropertyPage* page : pages_) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->Release();
        }
        pages_.clear();
        holders_.clear();
        for (testing_proxy::RecordingFilter* filter : filters_)
            filter->Release();
        filters_.clear();
        SetDelayHandler(previousDelay_);
        qputenv("XDG_CONFIG_HOME", previousConfig_);
        DriverFixture::TearDown();
    }

    // A filter in front of the driver on a simulated camera of the model.
    testing_proxy::RecordingFilter* onModel(unsigned model)
    {
        if (!openModel(model))
            return nullptr;
        auto camera = std::make_shared<testing_proxy::DriverCamera>("sim:" + std::to_string(model));
        if (!camera->isOpen())
            return nullptr;
        return keep(testing_proxy::RecordingFilter::create(camera));
    }

    // A filter in front of a scripted camera, or any camera of the test's.
    testing_proxy::RecordingFilter* onScript(const std::shared_ptr<testing_proxy::ScriptedCamera>& camera)
    {
        return keep(testing_proxy::RecordingFilter::create(camera));
    }
    testing_proxy::RecordingFilter* onCamera(const std::shared_ptr<testing_proxy::CameraBehind>& camera)
    {
        return keep(testing_proxy::RecordingFilter::create(camera));
    }

    // A page as its factory makes it, activated in an off-screen holder.
    template <class P>
    P* makePage()
    {
        IUnknown* made = zelcam::vcl::createPropertyPage<P>(zelcam::com::ComServer::ModuleLock {});
        auto* page = static_cast<IPropertyPage*>(made);
        pages_.push_back(page);
        holders_.push_back(std::make_unique<QWidget>());
        const QSize size = P::kClientSize;
        const RECT rect { 0, 0, size.width(), size.height() };
        page->Activate(reinterpret_cast<HWND>(holders_.back().get()), &rect, TRUE);
        return static_cast<P*>(page);
    }

    // Binds the page to the object and shows it, as the frame does.
    template <class P>
    P* showPage(IUnknown* object)
    {
        P* page = makePage<P>();
        page->SetObjects(1, &object);
        page->Show(SW_SHOW);
        return page;
    }

    std::vector<int32_t> waits;
    std::function<void()> duringDelay;

private:
    testing_proxy::RecordingFilter* keep(testing_proxy::RecordingFilter* filter)
    {
        filters_.push_back(filter);
        return filter;
    }

    DelayHandler previousDelay_;
    QByteArray previousConfig_;
    std::vector<IPropertyPage*> pages_;
    std::vector<std::unique_ptr<QWidget>> holders_;
    std::vector<testing_proxy::RecordingFilter*> filters_;
};
