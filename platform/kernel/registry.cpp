#include "platform/kernel/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/kernel/file_replace.h"
#include "platform/kernel/log.h"

namespace zelcam::registry {

namespace {

std::mutex gMutex; // guards the cache and the hooks within this process

std::function<void(const std::string&)> gMessageHandler;
std::function<void()> gBeforeReplaceHook;

struct CachedHive {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified {};
    off_t size = -1;
    Hive hive;
};
std::map<std::string, CachedHive> gCache;

thread_local ReportCollector* tCollector = nullptr;

void report(const std::string& message)
{
    if (tCollector)
        tCollector->add(message);
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(gMutex);
        handler = gMessageHandler;
    }
    if (handler)
        handler(message);
    else
        ZELCAM_LOG(Kernel, Warning, "registry: %s", message.c_str());
}

const char* hiveFileName(HiveId hive)
{
    switch (hive) {
    case HiveId::LocalMachine: return "HKEY_LOCAL_MACHINE.reg";
    case HiveId::CurrentUser: return "HKEY_CURRENT_USER.reg";
    case HiveId::ClassesRoot: return "HKEY_CLASSES_ROOT.reg";
    }
    return "unknown.reg";
}

std::string parentOf(std::string_view path)
{
    size_t cut = path.rfind('\\');
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

bool hasSubkeys(const Hive& hive, std::string_view path)
{
    // Subkeys of "a\b" sort right after it among keys starting "a\b\".
    std::string prefix = std::string(path) + "\\";
    auto it = hive.keys.lower_bound(prefix);
    return it != hive.keys.end() && it->first.size() > prefix.size()
        && namesEqual(std::string_view(it->first).substr(0, prefix.size()), prefix);
}

bool readWholeFile(const std::filesystem::path& file, std::string& text, struct stat& info, bool& missing)
{
    missing = false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT || errno == ENOTDIR; // no file, or no folder for it
        return false;
    }
    bool ok = ::fstat(fd, &info) == 0;
    text.clear();
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool sameFile(const CachedHive& cached, const struct stat& info)
{
    return cached.device == info.st_dev && cached.inode == info.st_ino && cached.size == info.st_size
        && cached.modified.tv_sec == info.st_mtim.tv_sec && cached.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// A free name beside a damaged hive file to keep it under.
std::filesystem::path asidePath(const std::filesystem::path& file)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    localtime_r(&now, &parts);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &parts);
    std::filesystem::path aside = file;
    aside += std::string(".damaged-") + stamp;
    for (int n = 1; std::filesystem::exists(aside); ++n)
        aside = file.string() + ".damaged-" + stamp + "-" + std::to_string(n);
    return aside;
}

// Moves a damaged hive file aside. Called with the hive's file lock held.
void keepAside(const std::filesystem::path& file, const ParseError& error)
{
    const std::filesystem::path aside = asidePath(file);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    std::string where = "line " + std::to_string(error.line) + ": " + error.reason;
    if (ec) {
        report("hive file " + file.string() + " is damaged (" + where + ") and could not be kept aside: "
            + ec.message() + "; it is left as it is and no change is written to it");
        return;
    }
    report("hive file " + file.string() + " is damaged (" + where + "); it was kept as " + aside.string()
        + " and the hive starts empty");
}

// Holds the exclusive lock of one hive between processes. The lock file
// lives only while it is held: the holder removes it before letting go, and
// a process that locked a file already removed tries again with a new one.
class HiveLock {
public:
    explicit HiveLock(const std::filesystem::path& file)
        : name_(file.string() + ".lock")
    {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        for (;;) {
            fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ < 0)
                return;
            while (::flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    ::close(fd_);
                    fd_ = -1;
                    return;
                }
            }
            struct stat held {}, named {};
            if (::fstat(fd_, &held) == 0 && ::stat(name_.c_str(), &named) == 0 && held.st_dev == named.st_dev
                && held.st_ino == named.st_ino)
                return;
            ::close(fd_); // its holder removed it while this one waited
        }
    }
    ~HiveLock()
    {
        if (fd_ >= 0) {
            ::unlink(name_.c_str());
            ::close(fd_); // closing releases the lock
        }
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    std::string name_;
    int fd_ = -1;
};

// Files whose failed write was reported: a store that cannot be written is
// said once, until a write to it succeeds again.
std::set<std::string> gUnsaved;

void reportUnsaved(const std::filesystem::path& file, const std::string& reason)
{
    {
        std::lock_guard lock(gMutex);
        if (!gUnsaved.insert(file.string()).second)
            return;
    }
    report("the settings were not saved: " + reason);
}

void noteSaved(const std::filesystem::path& file)
{
    std::lock_guard lock(gMutex);
    gUnsaved.erase(file.string());
}

bool replaceFile(const std::filesystem::path& file, const std::string& text);

// Damaged: the file must be read again under the hive lock, which keeps a
// damaged file aside or rewrites a file of the first format.
enum class LoadResult { Ok, Damaged, Unreadable };

// Loads the hive, from the cache when the file has not changed. With
// underLock the caller holds the hive lock, so a damaged file may be moved.
LoadResult loadHive(HiveId id, Hive& out, bool underLock)
{
    std::filesystem::path file = hiveFile(id);
    std::string text;
    struct stat info {};
    bool missing = false;
    if (!readWholeFile(file, text, info, missing)) {
        if (missing) {
            out = Hive {};
            return LoadResult::Ok;
        }
        report("hive file " + file.string() + " cannot be read: " + std::strerror(errno));
        return LoadResult::Unreadable;
    }
    {
        std::lock_guard lock(gMutex);
        auto it = gCache.find(file.string());
        if (it != gCache.end() && sameFile(it->second, info)) {
            out = it->second.hive;
            return LoadResult::Ok;
        }
    }
    Hive hive;
    ParseError error;
    HiveForm form = HiveForm::Marked;
    std::vector<ParseError> badLines;
    if (!parseHive(text, hive, error, &form, &badLines)) {
        if (!underLock)
            return LoadResult::Damaged;
        keepAside(file, error);
        out = Hive {};
        return std::filesystem::exists(file) ? LoadResult::Unreadable : LoadResult::Ok;
    }
    if (!badLines.empty()) {
        if (!underLock)
            return LoadResult::Damaged; // taken again under the lock, which mends the file
        // Lines that do not read are dropped and every other value is kept:
        // the file as it was is kept aside and rewritten with what was read.
        std::string lines;
        for (const ParseError& bad : badLines)
            lines += (lines.empty() ? "line " : "; line ") + std::to_string(bad.line) + ": " + bad.reason;
        const std::filesystem::path aside = asidePath(file);
        std::string copyError;
        if (!replaceFileContents(aside, text, copyError, 0600, {})) {
            report("hive file " + file.string() + " has lines that cannot be read (" + lines
                + "); they are skipped, the other values are used, and the file is left as it is (" + copyError + ")");
        } else if (!replaceFile(file, formatHive(hive))) {
            report("hive file " + file.string() + " has lines that cannot be read (" + lines
                + "); they are skipped and the other values are used; the file could not be mended and is left as it is");
        } else {
            report("hive file " + file.string() + " had lines that cannot be read (" + lines
                + "); they were dropped and every other value kept; the file as it was is kept as " + aside.string());
            out = std::move(hive);
            return LoadResult::Ok;
        }
    }
    if (form == HiveForm::Unmarked) {
        if (!underLock)
            return LoadResult::Damaged; // taken again under the lock, which rewrites it
        // A file of the first format: its values are kept as read, and it
        // is rewritten at once with an end mark, so that from now on a cut
        // is noticed. A failed rewrite is reported; the values stand, and
        // the file is taken as it is until it changes.
        if (replaceFile(file, formatHive(hive))) {
            report("hive file " + file.string() + " was written without an end mark by an earlier version; "
                "its values were taken as they are and it was rewritten with one");
            out = std::move(hive);
            return LoadResult::Ok;
        }
    }
    {
        std::lock_guard lock(gMutex);
        CachedHive& cached = gCache[file.string()];
        cached.device = info.st_dev;
        cached.inode = info.st_ino;
        cached.size = info.st_size;
        cached.modified = info.st_mtim;
        cached.hive = hive;
    }
    out = std::move(hive);
    return LoadResult::Ok;
}

// A consistent view of one hive for reading.
std::optional<Hive> readHive(HiveId id)
{
    Hive hive;
    LoadResult result = loadHive(id, hive, false);
    if (result == LoadResult::Damaged) {
        HiveLock lock(hiveFile(id));
        result = lock.held() ? loadHive(id, hive, true) : LoadResult::Unreadable;
    }
    if (result != LoadResult::Ok)
        return std::nullopt;
    return hive;
}

bool replaceFile(const std::filesystem::path& file, const std::string& text)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(gMutex);
        hook = gBeforeReplaceHook;
    }
    // A file made read-only is left as it is.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0) {
        reportUnsaved(file, file.string() + " is read-only; it is left as it is");
        return false;
    }
    std::string error;
    if (!replaceFileContents(file, text, error, 0600, hook)) {
        reportUnsaved(file, error);
        return false;
    }
    noteSaved(file);
    return true;
}

// Removes temporary files that writers which died left behind. Only called
// with the hive lock held, so no live writer owns one.
void removeStaleTemporaries(const std::filesystem::path& file)
{
    std::error_code ec;
    std::string prefix = file.filename().string() + ".tmp.";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(prefix))
            std::filesystem::remove(entry.path(), ec);
    }
}

// Applies one change to the current file under the hive lock. The change
// returns a status; on success with changed set the file is rewritten.
template <typename Change>
NTSTATUS mutateHive(HiveId id, Change change)
{
    std::filesystem::path file = hiveFile(id);
    HiveLock lock(file);
    if (!lock.held()) {
        reportUnsaved(file, "cannot lock " + file.string() + ".lock: " + std::strerror(errno));
        return STATUS_REGISTRY_IO_FAILED;
    }
    Hive hive;
    if (loadHive(id, hive, true) != LoadResult::Ok)
        return STATUS_REGISTRY_IO_FAILED;
    bool changed = false;
    NTSTATUS status = change(hive, changed);
    if (!NT_SUCCESS(status) || !changed)
        return status;
    removeStaleTemporaries(file);
    if (!replaceFile(file, formatHive(hive)))
        return STATUS_REGISTRY_IO_FAILED;
    return status;
}

} // namespace

std::filesystem::path directory()
{
    if (const char* explicitDir = std::getenv("ZELCAM_REGISTRY"); explicitDir && *explicitDir)
        return explicitDir;
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = "/tmp";
    return base / "zelcam" / "registry";
}

std::filesystem::path hiveFile(HiveId hive)
{
    return directory() / hiveFileName(hive);
}

bool keyExists(HiveId hive, std::string_view path)
{
    if (path.empty())
        return true;
    auto view = readHive(hive);
    return view && view->keys.contains(path);
}

NTSTATUS createKey(HiveId id, std::string_view path, bool createParents, bool* created)
{
    if (created)
        *created = false;
    if (!isValidKeyPath(path))
        return STATUS_OBJECT_NAME_INVALID;
    if (path.empty())
        return STATUS_SUCCESS;
    // Most opens find the key already there; that needs no lock.
    if (keyExists(id, path))
        return STATUS_SUCCESS;
    return mutateHive(id, [&](Hive& hive, bool& changed) -> NTSTATUS {
        if (hive.keys.contains(path))
            return STATUS_SUCCESS;
        std::string parent = parentOf(path);
        if (!createParents && !parent.empty() && !hive.keys.contains(parent))
            return STATUS_OBJECT_NAME_NOT_FOUND;
        size_t pos = 0;
        while (true) {
            size_t cut = path.find('\\', pos);
            std::string prefix(path.substr(0, cut));
            if (!hive.keys.contains(prefix))
                hive.keys.emplace(prefix, Key { prefix, {} });
            if (cut == std::string_view::npos)
                break;
            pos = cut + 1;
        }
        changed = true;
        if (created)
            *created = true;
        return STATUS_SUCCESS;
    });
}

NTSTATUS deleteKey(HiveId id, std::string_view path)
{
    if (path.empty() || !isValidKeyPath(path))
        return STATUS_INVALID_PARAMETER;
    return mutateHive(id, [&](Hive& hive, bool& changed) -> NTSTATUS {
        auto it = hive.keys.find(path);
        if (it == hive.keys.end())
            return STATUS_OBJECT_NAME_NOT_FOUND;
        if (hasSubkeys(hive, path))
            return STATUS_CANNOT_DELETE;
        hive.keys.erase(it);
        changed = true;
        return STATUS_SUCCESS;
    });
}

NTSTATUS queryValue(HiveId id, std::string_view path, std::string_view name, Value& value)
{
    auto view = readHive(id);
    if (!view)
        return STATUS_REGISTRY_IO_FAILED;
    if (path.empty()) {
        return STATUS_OBJECT_NAME_NOT_FOUND; // the root holds no values
    }
    auto key = view->keys.find(path);
    if (key == view->keys.end())
        return STATUS_KEY_DELETED;
    auto it = key->second.values.find(name);
    if (it == key->second.values.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    value = it->second;
    return STATUS_SUCCESS;
}

NTSTATUS setValue(HiveId id, std::string_view path, std::string_view name, uint32_t type, const void* data,
    size_t size)
{
    if (size && !data)
        return STATUS_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return setValues(id, path, { Value { std::string(name), type, std::vector<uint8_t>(bytes, bytes + size) } });
}

NTSTATUS setValues(HiveId id, std::string_view path, const std::vector<Value>& values)
{
    if (path.empty() || !isValidKeyPath(path))
        return STATUS_INVALID_PARAMETER;
    for (const Value& value : values) {
        if (!isValidValueName(value.name))
            return STATUS_INVALID_PARAMETER;
    }
    // Skip the write when every value already holds exactly these bytes.
    auto holds = [&](const Hive& hive) {
        auto key = hive.keys.find(path);
        if (key == hive.keys.end())
            return false;
        for (const Value& value : values) {
            auto it = key->second.values.find(value.name);
            if (it == key->second.values.end() || !(it->second == value))
                return false;
        }
        return true;
    };
    if (auto view = readHive(id); view && holds(*view))
        return STATUS_SUCCESS;
    return mutateHive(id, [&](Hive& hive, bool& changed) -> NTSTATUS {
        auto key = hive.keys.find(path);
        if (key == hive.keys.end())
            return STATUS_KEY_DELETED;
        auto& stored = key->second.values;
        for (const Value& value : values) {
            if (auto it = stored.find(value.name); it != stored.end())
                stored.erase(it); // a rewrite takes the new spelling of the name
            stored.emplace(value.name, value);
        }
        changed = true;
        return STATUS_SUCCESS;
    });
}

NTSTATUS readDword(HiveId id, std::string_view path, std::string_view name, uint32_t& value)
{
    Value stored;
    NTSTATUS status = queryValue(id, path, name, stored);
    if (!NT_SUCCESS(status))
        return status;
    if (stored.type != kRegDword)
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (stored.data.size() != 4)
        return STATUS_INFO_LENGTH_MISMATCH;
    value = stored.data[0] | (stored.data[1] << 8) | (stored.data[2] << 16)
        | (static_cast<uint32_t>(stored.data[3]) << 24);
    return STATUS_SUCCESS;
}

NTSTATUS writeDword(HiveId id, std::string_view path, std::string_view name, uint32_t value)
{
    uint8_t bytes[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
    return setValue(id, path, name, kRegDword, bytes, sizeof(bytes));
}

ReportCollector::ReportCollector()
    : previous_(tCollector)
{
    tCollector = this;
}

ReportCollector::~ReportCollector()
{
    tCollector = previous_;
}

void setMessageHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard lock(gMutex);
    gMessageHandler = std::move(handler);
}

namespace testing {

void setBeforeReplaceHook(std::function<void()> hook)
{
    std::lock_guard lock(gMutex);
    gBeforeReplaceHook = std::move(hook);
}

void dropCache()
{
    std::lock_guard lock(gMutex);
    gCache.clear();
    gUnsaved.clear();
}

} // namespace testing

} // namespace zelcam::registry
