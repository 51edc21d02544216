#pragma once
// The framework's enumerators over a list taken when they were made.

#include "platform/dshow/dshow.h"

#include <atomic>
#include <vector>

namespace zelcam::dshow {

// Item is an interface; the enumerator holds a reference on each item and
// hands out another with each Next.
template <class Interface, class Item>
class ListEnumerator final : public Interface {
public:
    ListEnumerator(const IID& iid, std::vector<Item*> items)
        : iid_(iid)
        , items_(std::move(items))
    {
        for (Item* item : items_)
            item->AddRef();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == iid_) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return references_.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG left = references_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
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
    ~ListEnumerator()
    {
        for (Item* item : items_)
            item->Release();
    }

    IID iid_;
    std::vector<Item*> items_;
    size_t position_ = 0;
    std::atomic<ULONG> references_ { 1 };
};

// Media types, each handed out as a copy in task memory.
class MediaTypeEnumerator final : public IEnumMediaTypes {
public:
    // Takes over the types (their format blocks are freed with it).
    explicit MediaTypeEnumerator(std::vector<AM_MEDIA_TYPE> types) : types_(std::move(types)) { }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
            *object = static_cast<IEnumMediaTypes*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return references_.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG left = references_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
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
    ~MediaTypeEnumerator()
    {
        for (auto& type : types_)
            FreeMediaType(type);
    }

    std::vector<AM_MEDIA_TYPE> types_;
    size_t position_ = 0;
    std::atomic<ULONG> references_ { 1 };
};

} // namespace zelcam::dshow
