#pragma once
// The graph data files (".dat"): one curve of the line through the cursor,
// a line per pixel from pixel 0: the index, four blanks and the value
// c 255 div M (c the channel's value, M its full scale), each line ended by
// CR LF and nothing else in the file.

#include <filesystem>
#include <string>
#include <vector>

#include "measure/graphs/graphdrawing.h"

namespace zelcam::measure {

std::vector<std::string> GraphDataLines(const std::vector<GraphPoint>& points, Channel channel, const NormMax& max);

// Replaces the file whole; false with a readable error.
bool WriteGraphDataFile(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string& error);

} // namespace zelcam::measure
