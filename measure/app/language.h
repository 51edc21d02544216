#pragma once
// The language file "ZelCap.lng": one text per line in the Cyrillic code
// page, addressed by 0-based line number. Every caption, hint and dialog
// title that a window sets at run time comes from it.

#include <filesystem>
#include <string>
#include <vector>

namespace zelcam::measure {

inline constexpr char kLanguageFileName[] = "ZelCap.lng";
// How many lines the program's windows use (lines 0 to 290); a shorter
// file is warned about once and its missing lines read as empty texts.
inline constexpr int kLanguageLinesUsed = 291;

// False with an error when the file cannot be read.
bool LoadLanguageFile(const std::filesystem::path& file, std::vector<std::string>& lines, std::string& error);

// A file filter in the language file's form ("Name (*.x)|*.x|...") in the
// form of the file dialogs ("Name (*.x);;..."): each pair's description.
std::string DialogFilter(const std::string& filter);

} // namespace zelcam::measure
