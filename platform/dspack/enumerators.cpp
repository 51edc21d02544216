/*
 * These enumerators take snapshots of devices, media types and pins, and own what they list. Each
 * one empties itself before it fills again, so a failed query leaves an empty list rather than a
 * stale one. References and format blocks received from the platform are kept in the vectors and
 * given back by the clearing method, which the destructors also call. Pointers handed out are
 * borrowed and end with the next refill or with the enumerator.
 */
#include <cstring>

#include "platform/dshow/mediatype.h"
#include "platform/dspack/dspack.h"
#include "platform/kernel/utf16.h"

namespace zelcam::dspack {

// --- TSysDevEnum -------------------------------------------------------------------------

TSysDevEnum::TSysDevEnum(const GUID& category)
{
    // The classes must be registered before SelectGUIDCategory can create the device enumerator.
    // With GUID_NULL the list stays empty until a category is selected.
    dshow::RegisterMediaClasses();
    if (!(category == GUID_NULL))
        SelectGUIDCategory(category);
}

TSysDevEnum::~TSysDevEnum() { clear(); }

void TSysDevEnum::clear()
{
    for (IMoniker* moniker : monikers_)
        moniker->Release();
    monikers_.clear();
    nodes_.clear();
}

void TSysDevEnum::SelectGUIDCategory(const GUID& category)
{
    clear();
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
            reinterpret_cast<void**>(&devices))))
        return;
    IEnumMoniker* list = nullptr;
    // The test is for S_OK and not for SUCCEEDED, because a category without devices answers
    // S_FALSE, a success code, and gives no enumerator.
    if (devices->CreateClassEnumerator(category, &list, 0) == S_OK) {
        IMoniker* moniker = nullptr;
        while (list->Next(1, &moniker, nullptr) == S_OK) {
            TFilCatNode node;
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                VARIANT name;
                VariantInit(&name);
                // The text is copied into the node before VariantClear frees the string. A device
                // whose name cannot be read is still listed, with an empty FriendlyName.
                if (SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.bstrVal)
                    node.FriendlyName = name.bstrVal;
                VariantClear(&name);
                bag->Release();
            }
            WCHAR* display = nullptr;
            if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display))) {
                node.DisplayName = utf16ToUtf8(display);
                CoTaskMemFree(display);
            }
            // The reference from Next passes to monikers_ and is released in clear(). Both vectors
            // grow together, so one index serves for the moniker and its names.
            monikers_.push_back(moniker);
            nodes_.push_back(std::move(node));
        }
        list->Release();
    }
    devices->Release();
}

IMoniker* TSysDevEnum::GetMoniker(int index) const
{
    // An index out of range gives nullptr here, whereas Filters throws through at().
    if (index < 0 || index >= CountFilters())
        return nullptr;
    return monikers_[static_cast<size_t>(index)];
}

// --- TEnumMediaType ----------------------------------------------------------------------

TEnumMediaType::~TEnumMediaType() { Clear(); }

void TEnumMediaType::Clear()
{
    for (auto& item : items_)
        FreeMediaType(item.AMMediaType);
    items_.clear();
}

void TEnumMediaType::EnumMediaType(IPin* pin)
{
    Clear();
    if (!pin)
        return;
    IEnumMediaTypes* types = nullptr;
    if (FAILED(pin->EnumMediaTypes(&types)))
        return;
    AM_MEDIA_TYPE* type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK) {
        TMediaTypeItem item;
        // The copy in items_ shares its format block with the local item, which is why the local
        // one is not freed: Clear does that once. DeleteMediaType frees the enumerator's own block
        // and structure.
        CopyMediaType(&item.AMMediaType, type);
        items_.push_back(item);
        DeleteMediaType(type);
    }
    types->Release();
}

std::string TEnumMediaType::TMediaTypeItem::MajorTypeName() const { return dshow::majorTypeName(AMMediaType.majortype); }
std::string TEnumMediaType::TMediaTypeItem::SubTypeName() const { return dshow::subtypeName(AMMediaType.subtype); }
std::string TEnumMediaType::TMediaTypeItem::FormatName() const { return dshow::formatTypeName(AMMediaType.formattype); }

std::string TEnumMediaType::TMediaTypeItem::MediaDescription() const
{
    std::string text = "Major Type: " + MajorTypeName() + " - Sub Type: " + SubTypeName() + " Format: " + FormatName();
    const std::string video = dshow::videoFormatText(AMMediaType);
    if (!video.empty())
        return text + " " + video;
    // The size is checked before the block is read as a WAVEFORMATEX. Stereo at 44100 Hz and 16
    // bits adds " 44100 Hz, 16 bits, 2 channels".
    if (AMMediaType.formattype == FORMAT_WaveFormatEx && AMMediaType.pbFormat
        && AMMediaType.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wave;
        std::memcpy(&wave, AMMediaType.pbFormat, sizeof(wave));
        text += " " + std::to_string(wave.nSamplesPerSec) + " Hz, " + std::to_string(wave.wBitsPerSample) + " bits, "
            + std::to_string(wave.nChannels) + (wave.nChannels == 1 ? " channel" : " channels");
    }
    return text;
}

// --- TPinList --------------------------------------------------------------------------------

TPinList::TPinList(IBaseFilter* filter) { Assign(filter); }

TPinList::~TPinList()
{
    clear();
    if (filter_)
        filter_->Release();
}

void TPinList::clear()
{
    for (IPin* pin : pins_)
        pin->Release();
    pins_.clear();
}

void TPinList::Assign(IBaseFilter* filter)
{
    // Taking the new reference first keeps a filter alive when it is assigned to the list that
    // already holds it.
    if (filter)
        filter->AddRef();
    if (filter_)
        filter_->Release();
    filter_ = filter;
    Update();
}

void TPinList::Update()
{
    clear();
    if (!filter_)
        return;
    IEnumPins* list = nullptr;
    if (FAILED(filter_->EnumPins(&list)))
        return;
    IPin* pin = nullptr;
    // Next returns counted pins, and the list keeps those counts until clear().
    while (list->Next(1, &pin, nullptr) == S_OK)
        pins_.push_back(pin);
    list->Release();
}

bool TPinList::Connected(int index) const
{
    IPin* peer = nullptr;
    if (Items(index)->ConnectedTo(&peer) != S_OK)
        return false;
    // ConnectedTo returns a counted peer, which is of no use beyond the answer.
    peer->Release();
    return true;
}

std::u16string TPinList::Name(int index) const
{
    PIN_INFO info {};
    if (FAILED(Items(index)->QueryPinInfo(&info)))
        return {};
    // QueryPinInfo adds a reference to the owning filter, which would leak if it were not released
    // here.
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

} // namespace zelcam::dspack
