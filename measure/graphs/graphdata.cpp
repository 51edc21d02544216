/*
 * Turns one channel of a computed graph line into numbered text rows and writes them to a file.
 */
#include "measure/graphs/graphdata.h"

#include <algorithm>

#include "platform/text/textfile.h"

namespace zelcam::measure {

std::vector<std::string> GraphDataLines(const std::vector<GraphPoint>& points, Channel channel, const NormMax& max)
{
    std::vector<std::string> lines;
    lines.reserve(points.size());
    // Kept at 1 or more for the division; with M = 200 a value of 100 gives 127.
    const int64_t m = std::max(max.Of(channel), 1);
    for (size_t i = 0; i < points.size(); ++i)
        lines.push_back(std::to_string(i) + "    " + std::to_string(int64_t { points[i].Of(channel) } * 255 / m));
    return lines;
}

bool WriteGraphDataFile(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string& error)
{
    return text::writeTextLines(file, lines, error);
}

} // namespace zelcam::measure
