// A server library found by class id through the registry, loaded while
// its objects live and unloaded once it agrees.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/com/inproc.h"
#include "platform/com/tests/library_loaded.h"
#include "platform/com/tests/test_counter.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/tests/registry_fixture.h"

using namespace zelcam::registry;

namespace {

// Calls one entry point of the server the way an installer does: load,
// call, unload.
HRESULT callEntry(const char* name)
{
    void* handle = ::dlopen(ZELCAM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, name));
    // A library without the entry point counts as a failure. The result is taken before dlclose,
    // since the entry's code may be unmapped after it.
    const HRESULT hr = entry ? entry() : E_FAIL;
    ::dlclose(handle);
    return hr;
}

// Reads a key's unnamed value. A missing value or one that is not a string gives a marker text, so
// a failed comparison shows what was wrong.
std::string defaultValue(const std::string& key)
{
    Value value;
    if (queryValue(HiveId::ClassesRoot, key, "", value) != STATUS_SUCCESS || value.type != kRegSz)
        return "<none>";
    return std::string(value.data.begin(), value.data.end());
}

class InprocServerTest : public RegistryFixture { };

} // namespace

TEST(GuidTextTest, ParsesAndPrintsAsRegistryKeysNameClasses)
{
    GUID guid {};
    // Braces and lower case are accepted on input; printing gives upper case with braces.
    ASSERT_TRUE(zelcam::ks::ParseGuid("{73aff1c4-1483-4c4f-8a23-22956bfe235a}", guid));
    EXPECT_EQ(guid, zelcam::ks::GuidFromText("73AFF1C4-1483-4C4F-8A23-22956BFE235A"));
    EXPECT_EQ(zelcam::ks::GuidToString(guid), "{73AFF1C4-1483-4C4F-8A23-22956BFE235A}");
    ASSERT_TRUE(zelcam::ks::ParseGuid("73AFF1C4-1483-4C4F-8A23-22956BFE235A", guid));
    // A rejected text must leave the output as it was, which each round below compares with this
    // copy.
    const GUID before = guid;
    // In turn: nothing, an unclosed brace, one digit too few, an underscore for a dash, a digit
    // that is not hexadecimal, a missing dash made up for by an extra digit, and the wrong
    // brackets.
    for (const char* bad : { "", "{73AFF1C4-1483-4C4F-8A23-22956BFE235A", "73AFF1C4-1483-4C4F-8A23-22956BFE235", "73AFF1C4_1483-4C4F-8A23-22956BFE235A",
             "73AFF1C4-1483-4C4F-8A23-22956BFE235G", "{73AFF1C4-1483-4C4F-8A2322956BFE235A0}", "(73AFF1C4-1483-4C4F-8A23-22956BFE235A)" }) {
        EXPECT_FALSE(zelcam::ks::ParseGuid(bad, guid)) << bad;
        EXPECT_EQ(guid, before);
    }
    EXPECT_TRUE(zelcam::ks::GuidLess {}(zelcam::ks::GuidFromText("00000001-0000-0000-0000-000000000000"),
        zelcam::ks::GuidFromText("00000002-0000-0000-0000-000000000000")));
}

TEST_F(InprocServerTest, RegistrationWritesTheClassesAndTheirLibraryAndNothingElse)
{
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    const std::string key = "CLSID\\{0C9D5E21-4B7A-4F3E-9D1C-8A2B3C4D5E6F}";
    EXPECT_EQ(defaultValue(key), "Test counter");
    char resolved[PATH_MAX];
    // The server registers the absolute path it was loaded from, so the expected path is resolved
    // the same way.
    ASSERT_NE(::realpath(ZELCAM_TEST_SERVER, resolved), nullptr);
    EXPECT_EQ(defaultValue(key + "\\InprocServer32"), resolved);
    Value value;
    // No threading model is written, and the query must say so by name-not-found.
    EXPECT_EQ(queryValue(HiveId::ClassesRoot, key + "\\InprocServer32", "ThreadingModel", value),
        STATUS_OBJECT_NAME_NOT_FOUND);
    // One call of the entry point registers both classes of the library.
    EXPECT_EQ(defaultValue("CLSID\\{0C9D5E22-4B7A-4F3E-9D1C-8A2B3C4D5E6F}"), "Second test counter");

    ASSERT_EQ(callEntry("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(keyExists(HiveId::ClassesRoot, key));
    EXPECT_FALSE(keyExists(HiveId::ClassesRoot, "CLSID\\{0C9D5E22-4B7A-4F3E-9D1C-8A2B3C4D5E6F}"));
    EXPECT_EQ(callEntry("DllUnregisterServer"), S_OK); // again: nothing to remove is no failure
}

TEST_F(InprocServerTest, TheLibraryStaysWhileItsObjectsLiveAndGoesAfterTheLast)
{
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    // callEntry has closed the library again, so whatever loads it from here on is the creation by
    // class id.
    ASSERT_FALSE(isLibraryLoaded(ZELCAM_TEST_SERVER));

    ITestCounter* first = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                  reinterpret_cast<void**>(&first)),
        S_OK);
    ITestCounter* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounterTwo, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                  reinterpret_cast<void**>(&second)),
        S_OK);
    EXPECT_EQ(first->next(), 1);
    EXPECT_EQ(first->next(), 2);
    // The second object starts at 1 although the first has reached 2: each object counts for
    // itself, even out of the same library.
    EXPECT_EQ(second->next(), 1);
    EXPECT_TRUE(isLibraryLoaded(ZELCAM_TEST_SERVER));

    first->Release();
    // Unloading is only offered here; the server refuses as long as one of its objects lives.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLibraryLoaded(ZELCAM_TEST_SERVER)); // the second object still lives

    // A locked factory keeps the library without any object.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                  reinterpret_cast<void**>(&factory)),
        S_OK);
    // The lock is taken before the last object goes, so at no point is the server without a reason
    // to stay.
    factory->LockServer(TRUE);
    factory->Release();
    second->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLibraryLoaded(ZELCAM_TEST_SERVER));
    factory->LockServer(FALSE);

    // With neither objects nor locks left, the same call now unloads the library.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(isLibraryLoaded(ZELCAM_TEST_SERVER));

    // Loaded again on demand.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                  reinterpret_cast<void**>(&first)),
        S_OK);
    EXPECT_EQ(first->next(), 1);
    first->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(isLibraryLoaded(ZELCAM_TEST_SERVER));
}

TEST_F(InprocServerTest, FailuresNameTheirCause)
{
    // Starts as a non-null value, so the null check below proves that a failed creation writes to
    // it.
    void* object = reinterpret_cast<void*>(1);
    // Nothing is registered yet in this test; the same call can only succeed after the entry point
    // has run.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, &object),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    // The class is found and made, but the object does not offer the interface asked for.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object),
        E_NOINTERFACE);
    // The class is registered by now, so it is the context, which lacks the in-process bit, that
    // finds nothing.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 0x4, IID_ITestCounter, &object), REGDB_E_CLASSNOTREG);
    // No class of ours can be aggregated; the outer object is never touched.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, reinterpret_cast<IUnknown*>(8), CLSCTX_INPROC_SERVER,
                  IID_ITestCounter, &object),
        CLASS_E_NOAGGREGATION);
    CoFreeUnusedLibraries();

    // A class registered for a library that is not there, or is no server.
    const GUID missing = zelcam::ks::GuidFromText("{11111111-2222-3333-4444-555555555555}");
    // Registering does not look for the file; its absence shows only when an object is created.
    ASSERT_EQ(zelcam::com::registerInprocServer(missing, "gone", "/nonexistent/libgone.so"), S_OK);
    EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_DLLNOTFOUND);
    // The library that holds dlopen can surely be loaded, but it has no DllGetClassObject.
    // Registering it under the same class id replaces the path above, as the different error
    // shows.
    const std::string notAServer = zelcam::com::modulePath(reinterpret_cast<const void*>(&::dlopen));
    ASSERT_EQ(zelcam::com::registerInprocServer(missing, "plain library", notAServer), S_OK);
    EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_ERRORINDLL);

    // A server asked for a class it does not have.
    void* handle = ::dlopen(ZELCAM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    // The entry point is asked directly, because through the registry a class the server lacks
    // would not lead to it.
    const auto entry = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(handle, "DllGetClassObject"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(missing, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    ::dlclose(handle);
}

namespace {

// A factory the process offers to itself, counting what it makes.
class LocalFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Never deletes: the factory lives on the test's stack, and the count is there only to be
    // compared.
    ULONG Release() override { return --references; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override
    {
        // The call is counted and then fails with E_NOTIMPL, a result the test can recognise as
        // coming from this factory and not from the server library.
        ++created;
        *object = nullptr;
        return E_NOTIMPL;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    ULONG references = 1;
    int created = 0;
};

} // namespace

TEST_F(InprocServerTest, AClassTheProcessRegisteredIsFoundBeforeTheRegistryAndGoesWhenRevoked)
{
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    LocalFactory factory;
    DWORD cookie = 0;
    // The same class is also registered to the library, so the outcome shows which of the two is
    // asked first.
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestCounter, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    // One reference is the test's own, the other is held by the registration until it is revoked.
    EXPECT_EQ(factory.references, 2u);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, &object),
        E_NOTIMPL);
    EXPECT_EQ(factory.created, 1);
    // The library was not merely passed over after loading; it was never loaded.
    EXPECT_FALSE(isLibraryLoaded(ZELCAM_TEST_SERVER));

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.references, 1u);
    // A cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // The registered server answers again.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    CoFreeUnusedLibraries();
    // Still 1: the creation after the revocation did not reach the factory.
    EXPECT_EQ(factory.created, 1);
}
