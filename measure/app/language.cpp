/*
 * Reads the language file into lines and rewrites its file filters for the Qt dialogs, which
 * separate entries by ";;" and patterns by spaces.
 */
#include "measure/app/language.h"

#include "platform/text/textfile.h"

namespace zelcam::measure {

bool LoadLanguageFile(const std::filesystem::path& file, std::vector<std::string>& lines, std::string& error)
{
    // Read into a local list, so a failed read leaves the caller's lines as they were.
    std::vector<std::string> read;
    if (!text::readTextLines(file, read, error))
        return false;
    lines = std::move(read);
    return true;
}

std::string DialogFilter(const std::string& filter)
{
    // Descriptions and patterns alternate; the pattern decides what the
    // dialog shows, after the description's name.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); i += 2) {
        std::string description = parts[i];
        // "Pictures (*.bmp)|*.bmp;*.jpg" becomes "Pictures (*.bmp *.jpg)": the text from the
        // bracket on is replaced by the real pattern. A last description without a pattern passes
        // through unchanged.
        if (i + 1 < parts.size()) {
            std::string name = description.substr(0, description.find('('));
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            std::string pattern = parts[i + 1];
            for (char& c : pattern) {
                if (c == ';')
                    c = ' ';
            }
            description = name + " (" + pattern + ")";
        }
        if (!out.empty())
            out += ";;";
        out += description;
    }
    return out;
}

} // namespace zelcam::measure
