#pragma once
// A window's text from the language file, by 0-based line; a line the file
// lacks gives an empty text.

#include <QString>

#include "measure/core/state.h"

namespace zelcam::measure {

inline QString LangText(const MeasureState& state, int line)
{
    const auto& lines = state.App.LangStrings;
    if (line < 0 || static_cast<size_t>(line) >= lines.size())
        return {};
    return QString::fromStdString(lines[static_cast<size_t>(line)]);
}

} // namespace zelcam::measure
