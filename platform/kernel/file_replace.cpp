/*
 * Writes the new contents to a temporary file in the target's own folder, flushes it, renames it
 * over the target and then flushes the folder. Failures up to the rename remove the temporary file
 * and fill error.
 */
#include "platform/kernel/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelcam {

namespace {

bool writeAll(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        // A write may be short: if 4 of 10 bytes go out, the next call starts at offset 4 with 6
        // left.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool replaceFileContents(const std::filesystem::path& file, std::string_view contents, std::string& error,
    mode_t mode, const std::function<void()>& beforeRename)
{
    std::string temp = file.string() + ".tmp." + std::to_string(::getpid());
    // An existing file keeps its permissions.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0)
        mode = info.st_mode & 07777;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    // Flushing before the rename keeps the new name from reaching the disk ahead of its data.
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    // close and unlink can overwrite errno, so the reason is kept first.
    int savedErrno = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(temp.c_str());
        error = "cannot write " + temp + ": " + std::strerror(savedErrno);
        return false;
    }
    if (beforeRename)
        beforeRename();
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        savedErrno = errno;
        ::unlink(temp.c_str());
        error = "cannot replace " + file.string() + ": " + std::strerror(savedErrno);
        return false;
    }
    std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    // The flush makes the rename itself durable. Its failure isn't reported, because the file has
    // already been replaced by then.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace zelcam
