#pragma once
// The registry: three hives kept as text files in one folder, shared by every
// process of the system. Each change re-reads the hive under an exclusive
// file lock, applies itself and replaces the file atomically (write beside,
// then rename), so concurrent writers never lose each other's changes and a
// writer that dies leaves the old file whole. A hive file that cannot be read
// is reported, kept aside under a new name and never overwritten.
//
// The folder is $ZELCAM_REGISTRY, else $XDG_CONFIG_HOME/zelcam/registry, else
// ~/.config/zelcam/registry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/ntstatus.h"
#include "platform/kernel/registry_format.h"

namespace zelcam::registry {

enum class HiveId { LocalMachine, CurrentUser, ClassesRoot };

std::filesystem::path directory();
std::filesystem::path hiveFile(HiveId hive);

// Paths are relative to the hive's root, components separated by '\'.
bool keyExists(HiveId hive, std::string_view path);

// Creates the key. With createParents false the parent must exist already
// (STATUS_OBJECT_NAME_NOT_FOUND otherwise), as the kernel's key creation
// behaves. created tells whether the key is new.
NTSTATUS createKey(HiveId hive, std::string_view path, bool createParents, bool* created = nullptr);

// Deletes a key that has no subkeys (STATUS_CANNOT_DELETE otherwise).
NTSTATUS deleteKey(HiveId hive, std::string_view path);

// STATUS_OBJECT_NAME_NOT_FOUND when the value is missing, STATUS_KEY_DELETED
// when the key itself is gone.
NTSTATUS queryValue(HiveId hive, std::string_view path, std::string_view name, Value& value);
NTSTATUS setValue(HiveId hive, std::string_view path, std::string_view name, uint32_t type,
    const void* data, size_t size);
// Sets several values of one key as one change: one lock and one
// replacement of the hive file, so a reader or a writer that dies sees all
// of them or none. Nothing is written when every value holds its bytes
// already; a later value of the same name wins.
NTSTATUS setValues(HiveId hive, std::string_view path, const std::vector<Value>& values);

// A 32-bit value: STATUS_OBJECT_TYPE_MISMATCH when the stored value is not a
// REG_DWORD, STATUS_INFO_LENGTH_MISMATCH when it is not 4 bytes long.
NTSTATUS readDword(HiveId hive, std::string_view path, std::string_view name, uint32_t& value);
NTSTATUS writeDword(HiveId hive, std::string_view path, std::string_view name, uint32_t value);

// Where reports of damaged or unwritable hive files go; standard error when
// no handler is set. Pass an empty function to restore the default.
void setMessageHandler(std::function<void(const std::string&)> handler);

// While one lives, the reports made on its thread are also kept in it, for
// a caller that passes them on (a camera source posts them to the
// application). Collectors nest; the innermost one collects.
class ReportCollector {
public:
    ReportCollector();
    ~ReportCollector();
    ReportCollector(const ReportCollector&) = delete;
    ReportCollector& operator=(const ReportCollector&) = delete;

    void add(const std::string& message) { messages_.push_back(message); }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    ReportCollector* previous_;
    std::vector<std::string> messages_;
};

namespace testing {
// Runs after a new hive file is written and before it replaces the old one.
void setBeforeReplaceHook(std::function<void()> hook);
// Forgets cached hive contents, as a new process would start.
void dropCache();
} // namespace testing

} // namespace zelcam::registry
