/*
 * Moves the camera table between memory and a text file by turning a line number into a column and
 * an input. Reading and writing share entry() for this, so both follow the same order. Reading
 * changes the table once the whole file is in memory, so a failed read leaves it as it was.
 */
#include "measure/script/camera_table.h"

#include <system_error>
#include <vector>

#include "platform/text/textfile.h"

namespace zelcam::measure {

// The order of the pointers is the order of lines in the file. The column is not checked and must
// be 0 to 4.
std::array<std::string, kInputs>& CameraColumn(CameraTable& t, int column)
{
    std::array<std::string, kInputs>* columns[] = { &t.CameraNumber, &t.CameraType, &t.CardNumber, &t.CardType, &t.Lens };
    return *columns[column];
}

namespace {

std::string& entry(CameraTable& t, int line) { return CameraColumn(t, line % 5)[static_cast<size_t>(line / 5)]; }

} // namespace

std::filesystem::path CameraSetFile(const std::filesystem::path& folder, int set)
{
    return folder / ("Cam_" + std::to_string(set) + ".txt");
}

CameraFileStatus ReadCameraFile(const std::filesystem::path& file, CameraTable& table, std::string& error)
{
    std::error_code ec;
    // With an error code the check does not throw; a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::exists(file, ec))
        return CameraFileStatus::Missing;
    std::vector<std::string> lines;
    if (!text::readTextLines(file, lines, error))
        return CameraFileStatus::Failed;
    // Entries without a line are emptied, so nothing of the previous table remains. Lines after
    // the 80th are ignored.
    for (int line = 0; line < kCameraFileLines; ++line)
        entry(table, line) = static_cast<size_t>(line) < lines.size() ? lines[static_cast<size_t>(line)] : std::string();
    if (lines.size() < kCameraFileLines) {
        error = file.filename().string() + " holds " + std::to_string(lines.size()) + " of its "
            + std::to_string(kCameraFileLines) + " lines; the entries after line " + std::to_string(lines.size())
            + " are empty";
        return CameraFileStatus::Short;
    }
    return CameraFileStatus::Read;
}

bool WriteCameraFile(const std::filesystem::path& file, const CameraTable& table, std::string& error)
{
    // entry() needs a table it may change, and the caller's entries must keep their line breaks.
    CameraTable copy = table;
    std::vector<std::string> lines;
    for (int line = 0; line < kCameraFileLines; ++line) {
        std::string e = entry(copy, line);
        // An entry is one line.
        for (char& c : e) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        lines.push_back(std::move(e));
    }
    return text::writeTextLines(file, lines, error);
}

} // namespace zelcam::measure
