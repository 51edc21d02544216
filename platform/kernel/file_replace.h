#pragma once
// Replacing a file whole: the new contents are written beside it, flushed,
// and renamed over it, so a reader sees the old file or the new one and a
// writer that dies leaves the old file as it was.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zelcam {

// mode applies to a file that does not exist yet (the umask still applies).
// beforeRename runs after the new contents are on disk and before they take
// the file's place; tests use it to stop a writer at the worst moment.
bool replaceFileContents(const std::filesystem::path& file, std::string_view contents, std::string& error,
    mode_t mode = 0666, const std::function<void()>& beforeRename = {});

} // namespace zelcam
