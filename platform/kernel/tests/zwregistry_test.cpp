/*
 * Exercises one registry through two interfaces: the kernel calls, which take counted UTF-16 names
 * and object attributes, and the program calls, which take UTF-8 strings and root keys. Several
 * tests write through one interface and read through another, which proves that both reach the
 * same keys and convert strings on the way. KernelName and createRelative build the arguments the
 * kernel calls need. Handles are closed explicitly, and some are closed twice to show that a stale
 * one is refused.
 */
#include <cstring>

#include "platform/kernel/tests/registry_fixture.h"
#include "platform/kernel/utf16.h"
#include "platform/kernel/winreg.h"
#include "platform/kernel/zwregistry.h"

namespace {

// Owns the characters that its counted string points at. RtlInitUnicodeString stores the pointer
// without copying, so the object must outlive each use of the string member.
struct KernelName {
    explicit KernelName(std::u16string text)
        : text_(std::move(text))
    {
        RtlInitUnicodeString(&string, text_.c_str());
    }
    std::u16string text_;
    UNICODE_STRING string {};
};

// Creates or opens a key. With a null root the name must be a full path such as
// \Registry\Machine\Top; otherwise it is taken below root. The status goes out through an optional
// pointer, so a caller that expects a failure can ignore the handle.
HANDLE createRelative(HANDLE root, const char16_t* name, NTSTATUS* status = nullptr, ULONG* disposition = nullptr)
{
    KernelName keyName(name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName.string, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    // Starts as null, so a call that fails without storing a handle returns null.
    HANDLE key = nullptr;
    NTSTATUS result = ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, disposition);
    if (status)
        *status = result;
    return key;
}

} // namespace

class KernelRegistryTest : public RegistryFixture { };

// The driver's settings path: its driver key, a "Settings" key below it, and
// DWORD values read back with the full value information.
TEST_F(KernelRegistryTest, DriverSettingsRoundTrip)
{
    DEVICE_OBJECT pdo;
    // The instance id selects the driver key; the same id is used at the end to find the stored
    // value by its path.
    pdo.InstanceId = "sim-22";
    HANDLE driverKey = nullptr;
    ASSERT_EQ(IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DRIVER, READ_CONTROL, &driverKey), STATUS_SUCCESS);

    ULONG disposition = 0;
    NTSTATUS status = 0;
    HANDLE settings = createRelative(driverKey, u"Settings", &status, &disposition);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ZwClose(settings);
    // Key names match without regard to case, so this finds the key just created and the
    // disposition changes to opened.
    settings = createRelative(driverKey, u"SETTINGS", &status, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    KernelName brightness(u"Brightness");
    LONG value = -5;
    ASSERT_EQ(ZwSetValueKey(settings, &brightness.string, 0, REG_DWORD, &value, 4), STATUS_SUCCESS);

    // Sized as the driver sizes it: name bytes with terminator + 24 + data.
    KernelName query(u"brightness");
    // Ten characters and the terminator make 11 * 2 = 22 bytes, so the buffer below has 22 + 24 +
    // 4 = 50.
    const ULONG nameBytes = sizeof(u"brightness");
    std::vector<uint8_t> buffer(nameBytes + 24 + 4, 0xCC);
    ULONG resultLength = 0;
    ASSERT_EQ(ZwQueryValueKey(settings, &query.string, KeyValueFullInformation, buffer.data(),
                  static_cast<ULONG>(buffer.size()), &resultLength),
        STATUS_SUCCESS);
    KEY_VALUE_FULL_INFORMATION info;
    // Copied out because the byte buffer holds no structure object that could be read through a
    // cast pointer.
    std::memcpy(&info, buffer.data(), sizeof(info));
    EXPECT_EQ(info.Type, REG_DWORD);
    EXPECT_EQ(info.DataLength, 4u);
    // NameLength leaves out the terminator: 22 - 2 = 20 bytes.
    EXPECT_EQ(info.NameLength, nameBytes - 2);
    EXPECT_LE(resultLength, buffer.size());
    LONG back = 0;
    // DataOffset counts from the start of the buffer, not from the end of the name.
    std::memcpy(&back, buffer.data() + info.DataOffset, 4);
    EXPECT_EQ(back, -5);

    // Too small for the answer, too small for even the fixed part, missing.
    EXPECT_EQ(ZwQueryValueKey(settings, &query.string, KeyValueFullInformation, buffer.data(), 24, &resultLength),
        STATUS_BUFFER_OVERFLOW);
    // 24 bytes hold the fixed part but not the name and data, so the call reports an overflow
    // together with the length it needs.
    EXPECT_GT(resultLength, 24u);
    EXPECT_EQ(ZwQueryValueKey(settings, &query.string, KeyValueFullInformation, buffer.data(), 8, &resultLength),
        STATUS_BUFFER_TOO_SMALL);
    KernelName missing(u"DeNoise");
    EXPECT_EQ(ZwQueryValueKey(settings, &missing.string, KeyValueFullInformation, buffer.data(),
                  static_cast<ULONG>(buffer.size()), &resultLength),
        STATUS_OBJECT_NAME_NOT_FOUND);

    ZwClose(settings);
    ZwClose(driverKey);
    // The handle became invalid with the first close, so the second is refused.
    EXPECT_EQ(ZwClose(driverKey), STATUS_INVALID_HANDLE);
    uint32_t stored = 0;
    EXPECT_EQ(zelcam::registry::readDword(zelcam::registry::HiveId::LocalMachine,
                  zelcam::registry::deviceDriverKeyPath("sim-22") + "\\Settings", "Brightness", stored),
        STATUS_SUCCESS);
    // The DWORD is stored as its bit pattern 0xFFFFFFFB, which reads as -5 once it is signed
    // again.
    EXPECT_EQ(static_cast<LONG>(stored), -5);
}

TEST_F(KernelRegistryTest, NamesAndHandlesAreChecked)
{
    NTSTATUS status = 0;
    createRelative(nullptr, u"\\Registry\\Machine\\Missing\\Child", &status);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND); // the parent must exist
    HANDLE top = createRelative(nullptr, u"\\REGISTRY\\MACHINE\\Top", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    // The C++ literal stands for two backslashes in a row, which leaves an empty key name between
    // them.
    createRelative(top, u"a\\\\b", &status);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_INVALID);
    createRelative(nullptr, u"\\Registry\\Elsewhere\\Top", &status);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);

    KernelName name(u"x");
    // The address of a local variable is a non-null pointer that was never issued as a handle.
    int bogus = 0;
    ULONG length = 0;
    uint8_t buffer[64];
    EXPECT_EQ(ZwQueryValueKey(&bogus, &name.string, KeyValuePartialInformation, buffer, sizeof(buffer), &length),
        STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwSetValueKey(&bogus, &name.string, 0, REG_DWORD, &length, 4), STATUS_INVALID_HANDLE);

    // The key was created as "Top", so this also checks that opening ignores case.
    KernelName open(u"\\Registry\\Machine\\top");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &open.string, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE opened = nullptr;
    EXPECT_EQ(ZwOpenKey(&opened, KEY_READ, &attributes), STATUS_SUCCESS);
    ZwClose(opened);
    KernelName absent(u"\\Registry\\Machine\\Absent");
    InitializeObjectAttributes(&attributes, &absent.string, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    // ZwOpenKey reports a missing key instead of creating it, unlike ZwCreateKey.
    EXPECT_EQ(ZwOpenKey(&opened, KEY_READ, &attributes), STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(top);

    // No InstanceId is set here, so there is no device whose driver key could be opened.
    DEVICE_OBJECT anonymous;
    HANDLE key = nullptr;
    EXPECT_EQ(IoOpenDeviceRegistryKey(&anonymous, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &key), STATUS_INVALID_PARAMETER);
}

TEST_F(KernelRegistryTest, StringsReadAsUtf16InTheKernelAndUtf8ForPrograms)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr),
        ERROR_SUCCESS);
    const char name[] = "\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB0"; // "Камера"
    // Programs hand over UTF-8 with its terminator: six letters of two bytes each and one zero
    // byte, 13 bytes.
    ASSERT_EQ(RegSetValueEx(key, "Caption", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name)),
        ERROR_SUCCESS);

    NTSTATUS status = 0;
    // \Registry\Machine is the kernel's name for HKEY_LOCAL_MACHINE, so this is the key opened
    // above.
    HANDLE kernelKey = createRelative(nullptr, u"\\Registry\\Machine\\SOFTWARE\\test", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    KernelName caption(u"caption");
    uint8_t buffer[128] = {};
    ULONG length = 0;
    ASSERT_EQ(ZwQueryValueKey(kernelKey, &caption.string, KeyValuePartialInformation, buffer, sizeof(buffer), &length),
        STATUS_SUCCESS);
    KEY_VALUE_PARTIAL_INFORMATION info;
    // Three 4-byte fields come before the data. The size of the whole structure would also count
    // its data member, so the fixed 12 is used here and as the data's offset below.
    std::memcpy(&info, buffer, 12);
    EXPECT_EQ(info.Type, REG_SZ);
    // The kernel side sees (6 + 1) * 2 = 14 bytes, not the 13 that were stored.
    ASSERT_EQ(info.DataLength, sizeof(u"Камера"));
    EXPECT_EQ(std::memcmp(buffer + 12, u"Камера", sizeof(u"Камера")), 0);

    KernelName title(u"Title");
    const char16_t text[] = u"Ёж";
    ASSERT_EQ(ZwSetValueKey(kernelKey, &title.string, 0, REG_SZ, const_cast<char16_t*>(text), sizeof(text)),
        STATUS_SUCCESS);
    char out[16] = {};
    // Goes in as the capacity of the buffer and comes back as the number of bytes written.
    DWORD size = sizeof(out);
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key, "TITLE", nullptr, &type, reinterpret_cast<BYTE*>(out), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 5u); // four bytes of UTF-8 and the terminator
    EXPECT_STREQ(out, "\xD0\x81\xD0\xB6");
    ZwClose(kernelKey);
    RegCloseKey(key);
}

TEST_F(KernelRegistryTest, ProgramCallsCheckAccessAndSizes)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\ZelCamDrv", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueEx(key, "I2C Visible", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(key);

    // Read-only, as the property pages open it (with the leading '\').
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "\\Software\\ZelCamDrv", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueEx(readOnly, "i2c visible", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 1u);
    // Access belongs to the handle: the same value was written earlier through a handle with full
    // access.
    EXPECT_EQ(RegSetValueEx(readOnly, "I2C Visible", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
        ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    // Creating a subkey needs write access on the parent handle, whatever access is asked for the
    // child.
    EXPECT_EQ(RegCreateKeyEx(readOnly, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_ACCESS_DENIED);

    BYTE small[2];
    size = sizeof(small);
    EXPECT_EQ(RegQueryValueEx(readOnly, "I2C Visible", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    // The size still comes back on failure, so a caller can allocate 4 bytes and try again.
    EXPECT_EQ(size, 4u);
    size = 0;
    // A null data pointer only asks for the size and succeeds, even with a capacity of 0.
    EXPECT_EQ(RegQueryValueEx(readOnly, "I2C Visible", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegQueryValueEx(readOnly, "Log Visible", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(readOnly);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);

    // The key exists under HKEY_CURRENT_USER only; the two roots do not share keys.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ZelCamDrv", 0, KEY_READ, &readOnly), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software"), ERROR_ACCESS_DENIED); // it has a subkey
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\ZelCamDrv"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\ZelCamDrv", 0, KEY_READ, &readOnly), ERROR_FILE_NOT_FOUND);
}
