/*
 * Converts between bytes on disk and UTF-8 lines in memory. A read passes through readFileBytes,
 * decodeText and splitLines. A write passes through encodeLines and encodeText to
 * replaceFileContents. The two directions meet in the three-byte mark: encodeText puts it in front
 * of exactly the bytes that decodeText must not take for code-page text. Nothing is shared between
 * calls, and failures come back as false with a message in error.
 */
#include "platform/text/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kernel/file_replace.h"
#include "platform/text/codepage.h"

namespace zelcam::text {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

} // namespace

std::string decodeText(std::string_view bytes)
{
    // Without the mark, bytes count as code-page text even if they happen to be valid UTF-8.
    if (bytes.starts_with(kUtf8Mark))
        return std::string(bytes.substr(kUtf8Mark.size()));
    return cp1251ToUtf8(bytes);
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        size_t stop = end;
        // The stop > start test keeps an empty line from looking back at the character before it.
        // "a\r\n\nb" gives "a", "" and "b".
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        lines.emplace_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

std::string encodeText(std::string_view text)
{
    bool lossless = true;
    std::string bytes = utf8ToCp1251(text, &lossless);
    // Code-page text that starts with the mark's three bytes would be read
    // as UTF-8 and lose them.
    if (lossless && !bytes.starts_with(kUtf8Mark))
        return bytes;
    return std::string(kUtf8Mark) + std::string(text);
}

std::string encodeLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return encodeText(text);
}

bool readFileBytes(const std::filesystem::path& file, std::string& bytes, std::string& error)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // Cleared only after the open succeeds, so a failed open leaves the caller's bytes alone,
    // while a failed read leaves the part read so far.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        // A signal interrupted the read before any data came; the same read is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + file.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool readTextLines(const std::filesystem::path& file, std::vector<std::string>& lines, std::string& error)
{
    std::string bytes;
    if (!readFileBytes(file, bytes, error))
        return false;
    // Assigned only after a complete read, so lines keeps its old content on failure.
    lines = splitLines(decodeText(bytes));
    return true;
}

bool writeTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string& error)
{
    return replaceFileContents(file, encodeLines(lines), error);
}

} // namespace zelcam::text
