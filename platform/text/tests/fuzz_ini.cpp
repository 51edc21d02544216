// Any bytes as an INI file: lookups, a write and the text written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/inifile.h"
#include "platform/text/textfile.h"

using namespace zelcam::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    IniDocument document(splitLines(decodeText(bytes)));
    // Names taken from the input itself reach its own sections and keys.
    const std::string section = bytes.substr(0, std::min<size_t>(size, 6));
    const std::string key = bytes.substr(size / 2, 5);
    (void)document.value(section, key);
    (void)document.keys(section);
    for (const auto& line : document.lines()) {
        if (line.size() > 2 && line.front() == '[')
            (void)document.keys(line.substr(1, line.size() - 2));
    }
    if (document.setValue(section, key, bytes.substr(size / 3))) {
        // What was written reads back, and the rest stays findable.
        if (!document.value(section, key))
            std::abort();
        const std::string text = encodeLines(document.lines());
        IniDocument again(splitLines(decodeText(text)));
        if (!again.value(section, key))
            std::abort();
    }
    document.deleteKey(section, key);
    document.eraseSection(section);
    return 0;
}
