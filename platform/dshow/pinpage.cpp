// The stream format page of a capture pin: the pin's formats as a list,
// the one in force selected; Apply sets the chosen one.
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/dshow/filter.h"
#include "platform/dshow/mediatype.h"
#include "platform/vcl/propertypage.h"

namespace zelcam::dshow {
namespace {

// The page keeps one IAMStreamConfig reference from the last UpdatePropertyPage. That call fills
// the list from it, UpdateObject writes the selected format back through it, and the destructor or
// the next refresh releases it. A user's row change only calls Modified(); the pin stays untouched
// until UpdateObject runs.
class StreamFormatPage final : public vcl::PropertyPage {
public:
    StreamFormatPage()
        : vcl::PropertyPage(QStringLiteral("Resolution and frame rate"), QSize(320, 240))
    {
        setObjectName(QStringLiteral("StreamFormatPage"));
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("Format:"), this);
        formats_ = new QListWidget(this);
        formats_->setObjectName(QStringLiteral("FormatList"));
        label->setBuddy(formats_);
        layout->addWidget(label);
        layout->addWidget(formats_);
        // Filling the list also moves the current row, so the handler ignores signals while
        // filling_ is set. Row -1, which an emptied list reports, is no choice either.
        connect(formats_, &QListWidget::currentRowChanged, this, [this](int row) {
            if (!filling_ && row >= 0)
                Modified();
        });
    }

    void UpdatePropertyPage() override
    {
        // The page can be refreshed for another object, so the old reference goes before a new one
        // is queried.
        releaseConfig();
        // Without an object, or with one lacking the interface, config_ stays null: the list comes
        // out empty and UpdateObject does nothing.
        if (OleObjects().empty()
            || FAILED(OleObjects().front()->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config_))))
            config_ = nullptr;
        filling_ = true;
        formats_->clear();
        int count = 0, size = 0;
        if (config_ && SUCCEEDED(config_->GetNumberOfCapabilities(&count, &size))) {
            AM_MEDIA_TYPE* current = nullptr;
            config_->GetFormat(&current);
            // At least one byte, so that data() points at real storage even when the reported size
            // is 0.
            std::vector<BYTE> caps(static_cast<size_t>(std::max(size, 1)));
            for (int i = 0; i < count; ++i) {
                AM_MEDIA_TYPE* type = nullptr;
                if (config_->GetStreamCaps(i, &type, caps.data()) != S_OK || !type)
                    continue;
                formats_->addItem(captionOf(*type));
                if (current && sameFormat(*current, *type))
                    formats_->setCurrentRow(formats_->count() - 1);
                DeleteMediaType(type);
            }
            DeleteMediaType(current);
        }
        filling_ = false;
    }

    void UpdateObject() override
    {
        const int row = formats_->currentRow();
        // Row -1 means nothing is selected, so the pin keeps its format.
        if (!config_ || row < 0)
            return;
        int count = 0, size = 0;
        config_->GetNumberOfCapabilities(&count, &size);
        std::vector<BYTE> caps(static_cast<size_t>(std::max(size, 1)));
        AM_MEDIA_TYPE* type = nullptr;
        if (config_->GetStreamCaps(row, &type, caps.data()) == S_OK && type) {
            config_->SetFormat(type);
            DeleteMediaType(type);
        }
    }

private:
    ~StreamFormatPage() override { releaseConfig(); }

    void releaseConfig()
    {
        if (config_)
            config_->Release();
        config_ = nullptr;
    }

    static QString captionOf(const AM_MEDIA_TYPE& type)
    {
        const std::string video = videoFormatText(type);
        // A type without a video description shows its subtype name alone, with no trailing blank.
        return QString::fromStdString(subtypeName(type.subtype) + (video.empty() ? "" : " " + video));
    }

    static bool sameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
    {
        BITMAPINFOHEADER ha {}, hb {};
        REFERENCE_TIME ia = 0, ib = 0;
        // Types without a readable video header, such as audio, count as equal when subtype and
        // format block length agree.
        if (!(a.subtype == b.subtype) || !videoHeaderOf(a, ha, &ia) || !videoHeaderOf(b, hb, &ib))
            return a.subtype == b.subtype && a.cbFormat == b.cbFormat;
        // The sign of biHeight gives only the row order, so 480 and -480 are the same size.
        return ha.biWidth == hb.biWidth && std::abs(ha.biHeight) == std::abs(hb.biHeight);
    }

    QListWidget* formats_ = nullptr;
    IAMStreamConfig* config_ = nullptr;
    bool filling_ = false;
};

} // namespace

IUnknown* createStreamFormatPage() { return static_cast<IPropertyPage*>(new StreamFormatPage); }

} // namespace zelcam::dshow
