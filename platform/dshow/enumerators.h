#pragma once
// The framework's enumerators over a list taken when they were made.

#include "platform/dshow/dshow.h"

#include <atomic>
#include <vector>

namespace zelcam::dshow {

// Item is an interface; the enumerator holds a reference on each item and
// hands out another with each Next.
template <class Interface, class Item>
class ListEnumerator final : public com::Object<Interface> {
public:
    ListEnumerator(const IID& iid, std::vector<Item*> items)
        : com::Object<Interface>(iid)
        , items_(std::move(items))
    {
        for (Item* item : items_)
            item->AddRef();
    }

    HRESULT Next(ULONG count, Item** out, ULONG* fetched) override
    {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        while (given < count && position_ < items_.size()) {
            out[given] = items_[position_++];
            out[given]->AddRef();
            ++given;
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        position_ = std::min<size_t>(items_.size(), position_ + count);
        return position_ < items_.size() || count == 0 ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }

private:
    ~ListEnumerator() override
    {
        for (Item* item : items_)
            item->Release();
    }

    std::vector<Item*> items_;
    size_t position_ = 0;
};

// Media types, each handed out as a copy in task memory.
class MediaTypeEnumerator final : public com::Object<IEnumMediaTypes> {
public:
    // Takes over the types (their format blocks are freed with it).
    explicit MediaTypeEnumerator(std::vector<AM_MEDIA_TYPE> types)
        : com::Object<IEnumMediaTypes>(IID_IEnumMediaTypes)
        , types_(std::move(types))
    {
    }

    HRESULT Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override
    {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        while (given < count && position_ < types_.size())
            out[given++] = CreateMediaType(&types_[position_++]);
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        position_ = std::min<size_t>(types_.size(), position_ + count);
        return position_ < types_.size() || count == 0 ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }

private:
    ~MediaTypeEnumerator() override
    {
        for (auto& type : types_)
            FreeMediaType(type);
    }

    std::vector<AM_MEDIA_TYPE> types_;
    size_t position_ = 0;
};

} // namespace zelcam::dshow
