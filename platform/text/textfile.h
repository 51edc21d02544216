#pragma once
// Text files as the programs read and write them: lines in the Windows
// Cyrillic code page, ended by CR LF. A reader also takes LF alone, and UTF-8
// that starts with a byte-order mark. A writer uses the code page whenever
// every character fits it, so files stay byte for byte what the original
// programs wrote; a text with a character the code page lacks (a device
// name, a folder) is written as UTF-8 with a byte-order mark instead, so that
// nothing is lost. Files are replaced whole (write beside, then rename).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelcam::text {

// The text of a file's bytes as UTF-8.
std::string decodeText(std::string_view bytes);
// The bytes that decodeText turns back into text: the code page when every
// character fits it, else UTF-8 with a byte-order mark.
std::string encodeText(std::string_view text);
// Splits at LF and CR LF. A last line without an end counts; an end at the
// end of the text does not start another line.
std::vector<std::string> splitLines(std::string_view text);

// Every line followed by CR LF, in the code page or as UTF-8 with a mark.
std::string encodeLines(const std::vector<std::string>& lines);

// False with a readable error when the file cannot be read.
bool readTextLines(const std::filesystem::path& file, std::vector<std::string>& lines, std::string& error);
bool writeTextLines(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string& error);

// The whole file as bytes; false with an error when it cannot be read.
bool readFileBytes(const std::filesystem::path& file, std::string& bytes, std::string& error);

} // namespace zelcam::text
