/*
 * Joins the BMP and JPEG codecs to files on disk. Reading loads the whole file and chooses the
 * decoder by the first two bytes, so the extension plays no part. Writing encodes in memory and
 * then passes the finished bytes to replaceFileContents.
 */
#include "platform/kernel/file_replace.h"
#include "platform/picture/picture.h"
#include "platform/text/textfile.h"

namespace zelcam::picture {

bool readPicture(const std::filesystem::path& file, Picture& picture, std::string& error)
{
    std::string bytes;
    if (!text::readFileBytes(file, bytes, error))
        return false;
    bool ok = false;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        ok = decodeBmp(bytes, picture, error);
    else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xD8')
        ok = decodeJpeg(bytes, picture, error);
    else
        error = "neither a BMP nor a JPEG file";
    // The decoders know nothing of the path, so their messages get it here.
    if (!ok)
        error = file.string() + ": " + error;
    return ok;
}

bool writeBmp(const std::filesystem::path& file, const Picture& picture, std::string& error)
{
    return replaceFileContents(file, encodeBmp(picture), error);
}

bool writeBmp(const std::filesystem::path& file, const IndexedPicture& picture, std::string& error)
{
    return replaceFileContents(file, encodeBmp(picture), error);
}

bool writeJpeg(const std::filesystem::path& file, const Picture& picture, int quality, std::string& error)
{
    std::string bytes;
    // If encoding fails, the && stops before the file is touched.
    return encodeJpeg(picture, quality, bytes, error) && replaceFileContents(file, bytes, error);
}

} // namespace zelcam::picture
