// Result codes as programs compare them, and an object's life through
// AddRef and Release.
#include <gtest/gtest.h>

#include "platform/com/com.h"

TEST(ComResultTest, Win32ErrorsBecomeFailuresOfTheWin32Facility)
{
    // Success maps to S_OK and gets no failure bits.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    // The code goes into the low 16 bits under 0x80070000: 50 is 0x32, and below 122 is 0x7A and
    // 234 is 0xEA.
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)), 0x80070032u);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)), 0x8007007Au);
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_MORE_DATA)), 0x800700EAu);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), E_HANDLE);
    // An HRESULT passed again stays as it was.
    EXPECT_EQ(HRESULT_FROM_WIN32(static_cast<ULONG>(E_FAIL)), E_FAIL);
    // S_FALSE is nonzero yet a success, so results must be tested with these macros and not
    // against zero.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_POINTER));
}

namespace {
struct ICounter : IUnknown {
    virtual int next() = 0;
};
constexpr IID IID_ICounter = zelcam::ks::GuidFromText("6F1B3C2A-7E0D-4B8E-9A51-2C4D6E8F0A13");

class Counter final : public ICounter {
public:
    // The flag belongs to the test and must outlive the object, whose destructor writes to it.
    explicit Counter(bool* destroyed) : destroyed_(destroyed) { }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ICounter) {
            *object = static_cast<ICounter*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    int next() override { return ++value_; }

private:
    // Private, so the object can end only through Release, never by a plain delete or on the
    // stack.
    ~Counter() override { *destroyed_ = true; }
    bool* destroyed_;
    // The creator holds the first reference without calling AddRef.
    ULONG references_ = 1;
    int value_ = 0;
};
} // namespace

TEST(ComUnknownTest, QueryInterfaceCountsAReferenceAndReleaseEndsTheObject)
{
    bool destroyed = false;
    IUnknown* unknown = new Counter(&destroyed);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(IID_ICounter, &object), S_OK);
    auto* counter = static_cast<ICounter*>(object);
    EXPECT_EQ(counter->next(), 1);
    // object still holds the counter here, so the null checked next shows that a refused query
    // clears it.
    EXPECT_EQ(unknown->QueryInterface(zelcam::ks::GuidFromText("0D3A9B7C-1E2F-4A5B-8C6D-7E8F9A0B1C2D"), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Two references exist, one from new and one from the successful query; the refused query
    // added none.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_TRUE(destroyed);
}
