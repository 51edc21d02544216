#pragma once
// The camera table in files: "Cameras.txt" in the program folder and the
// stored sets "Cam_<n>.txt" (n 1..10). 80 lines, five for each of the 16
// inputs in order: camera number, camera type, card number, card type, lens.

#include <filesystem>
#include <string>

#include "measure/core/state.h"

namespace zelcam::measure {

inline constexpr int kCameraFileLines = 80;
inline constexpr int kCameraSets = 10;

// Column 0..4 of the table: camera number, camera type, card number, card
// type, lens.
std::array<std::string, kInputs>& CameraColumn(CameraTable& table, int column);

std::filesystem::path CameraSetFile(const std::filesystem::path& folder, int set);

enum class CameraFileStatus {
    Read,    // every entry read
    Short,   // the file ended early: the entries it lacks are empty; see error
    Missing, // no file: the table is unchanged
    Failed,  // unreadable: the table is unchanged; see error
};

CameraFileStatus ReadCameraFile(const std::filesystem::path& file, CameraTable& table, std::string& error);
// Replaces the file whole; false with an error.
bool WriteCameraFile(const std::filesystem::path& file, const CameraTable& table, std::string& error);

} // namespace zelcam::measure
