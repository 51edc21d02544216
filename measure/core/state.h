#pragma once
// The measurement program's state: plain records that every part of the
// program reads and writes, one shared instance of each (MeasureState).
// Members marked "stored" travel through the parameter file, which clamps
// them to the ranges declared beside them (the Range constants below).
//
// The windows are not part of these records: what the parameter file keeps
// of them (position, size, shown, always on top, and a few controls) lives
// in WindowStates as plain values, which the windows take and give back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelcam::measure {

// The 80-bit extended type of the original program.
using Extended = long double;

struct IntRange {
    int32_t Min;
    int32_t Max;
    constexpr bool contains(int64_t v) const { return v >= Min && v <= Max; }
    constexpr int32_t clamp(int64_t v) const
    {
        return static_cast<int32_t>(v < Min ? Min : v > Max ? Max : v);
    }
};

// Ranges of the stored members; a loaded value outside them is brought in.
namespace Range {
inline constexpr IntRange CursorStyle { 1, 3 };
inline constexpr IntRange CurrentInput { 1, 16 };
inline constexpr IntRange SumLimit { 1, 100000 };
inline constexpr IntRange SumEndAction { 1, 2 };
inline constexpr IntRange SumAlgorithm { 1, 2 };
inline constexpr IntRange SumProcessing { 1, 6 };
inline constexpr IntRange SumResultUse { 1, 3 };
inline constexpr IntRange CopyPeriod { 1, 100000 };
inline constexpr IntRange DisplayScale { 0, 3 };
inline constexpr IntRange ZoneSize { 1, 100 };
inline constexpr IntRange ZoneOffset { 0, 100 }; // and at most 100 - ZoneSize
inline constexpr IntRange DefectThreshold { 0, 255 };
inline constexpr IntRange DefectCount { 0, 16 };
inline constexpr IntRange SampleSize { 1, 100000 };
inline constexpr IntRange ApertureSize { 1, 10 };
inline constexpr IntRange CycleFrameCount { 1, 10000 };
inline constexpr IntRange PenWidth { 0, 20 };
inline constexpr IntRange PowerBlockAddress { 0, 255 };
inline constexpr IntRange PowerLevel { 0, 1023 };
inline constexpr IntRange KZoom { 1, 384 };
inline constexpr IntRange JpegQuality { 1, 100 };
inline constexpr IntRange SaveInterval { 0, 3600 };
} // namespace Range

inline constexpr int kInputs = 16;
inline constexpr int kReportCells = 128;

// The 44-byte bitmap header that comes with every grabbed frame: the
// 40-byte info header, little-endian, and four zero bytes.
struct FrameHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
    uint32_t Reserved = 0;
};
static_assert(sizeof(FrameHeader) == 44);

// A 24-bit picture: blue, green, red, rows top-down, stride Width x 3.
struct Picture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels;

    void resize(int32_t width, int32_t height)
    {
        Width = width;
        Height = height;
        Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    }
};

struct AppContext {
    std::vector<std::string> LangStrings;
    std::string ProgramDir;
    std::string ImageOpenDir, ImageOpenName;
    std::string ImageSaveDir, ImageSaveName;
};

struct FrameState {
    int32_t WorkMode = 0; // 1 processing, 2 capture
    FrameHeader Header;   // valid while FrameAvailable
    bool FrameAvailable = false;
    uint8_t* FrameBits = nullptr; // 24-bit, bottom-up rows of Width x 3 bytes
    int32_t LastFrameWidth = 0;
    int32_t LastFrameHeight = 0;
    Picture StillBitmap = blackPicture();
    int32_t DisplayScale = 0; // stored; 0 fit, 1 = 1:1, 2 = 1:2, 3 = 1:4
    bool Closing = false;
    std::array<uint8_t, 256> GreyPalette = greyRamp(); // entry i is (i, i, i)
    bool FreezeRequest = false;
    bool SumFreezeRequest = false;
    bool StopFrameSaveRequest = false;
    int32_t StopFrameCounter = 1;

    static Picture blackPicture()
    {
        Picture p;
        p.resize(100, 100);
        return p;
    }
    static std::array<uint8_t, 256> greyRamp()
    {
        std::array<uint8_t, 256> ramp {};
        for (int i = 0; i < 256; ++i)
            ramp[i] = static_cast<uint8_t>(i);
        return ramp;
    }
};

struct CursorState {
    int32_t CursorX = 0, CursorY = 0;
    int32_t RefX = 0, RefY = 0;
    bool ImageDrag = false;
    bool RowGraphDrag = false, ColumnGraphDrag = false;
    int32_t CursorStyle = 1; // stored
};

// Y = (R WeightR + G WeightG + B WeightB) div (WeightR + WeightG + WeightB); stored.
struct YWeights {
    int32_t WeightR = 1, WeightG = 1, WeightB = 1;
};

struct CameraTable {
    std::array<std::string, kInputs> CameraNumber, CameraType, CardNumber, CardType, Lens;
};

struct InputSettings {
    int32_t CurrentInput = 1;                  // stored, 1..16
    std::array<Extended, kInputs> InputScale {}; // stored; [0] is input 1
    CameraTable Cameras;

    InputSettings() { InputScale.fill(1.0L); }
};

struct ReportTables {
    template <typename T> using Grid = std::array<std::array<T, kReportCells>, kInputs>;
    Grid<std::string> ReportCellNames {};
    Grid<int32_t> ReportCellModes {};
    Grid<int32_t> ReportCellKinds {};
    Grid<std::string> ReportCellValues {};
    Grid<int32_t> ReportCellColors {};
};

struct ScriptLevels {
    std::array<Extended, kReportCells> LevelMin {}, LevelMax {};
    std::array<bool, kReportCells> LevelMinSet {}, LevelMaxSet {};
    std::array<bool, kInputs> InputPassed {};

    ScriptLevels() { InputPassed.fill(true); }
};

struct ScriptState {
    bool Running = false;
    bool Continue = true;
    bool RunNextAtOnce = false;
    std::optional<std::vector<std::string>> ScriptLines; // none while no script runs
    int32_t LineIndex = 0;
    int32_t Counter = 0;
    std::string InstructionFileName; // set by the parameter file reader
    ScriptLevels Levels;
};

// Everything here is stored.
struct AccumulationSettings {
    int32_t SumLimit = 2;      // frames per run, 1..100000
    int32_t SumEndAction = 1;  // 1 once, 2 periodic
    int32_t SumAlgorithm = 1;  // 1 simple sum, 2 recursion
    int32_t SumProcessing = 1; // 1..6
    int32_t SumResultUse = 1;  // 1 show each frame, 2 the result after every frame, 3 only the final result
    Extended FormulaK1 = 1.0L; // divisor, never 0
    Extended FormulaK2 = 0.0L;
    Extended FormulaK3 = 1.0L; // divisor, never 0
    Extended FormulaK4 = 0.0L;
    Extended RecursionA = 1.0L; // weight of the new frame
    Extended RecursionB = 0.0L; // weight of the accumulator
    bool PeriodicCopy = false;
    int32_t CopyPeriod = 1; // 1..100000
};

// The two accumulators, one Int64 per frame sample in the frame's memory
// order: (y W + x) 3 + s. They are sized to the picture they hold, so their
// size is always Width x Height x 3.
struct AccumulationBuffers {
    std::vector<int64_t> SumBuffer = std::vector<int64_t>(100 * 100 * 3);
    std::vector<int64_t> Sum1Buffer = std::vector<int64_t>(100 * 100 * 3);
    int64_t SumWidth = 100, SumHeight = 100, SumCount = 0;
    int64_t Sum1Width = 100, Sum1Height = 100, Sum1Count = 0;
    int32_t SumRunningCount = 0;
    int32_t CopyFrameCounter = 0;
};

struct SerialBusState {
    int32_t PowerBlockAddress = 0; // stored, 0..255
    int32_t SupplyLevel = 0;       // stored, 0..1023
    int32_t LightLevel = 0;        // stored, 0..1023
    int32_t PortNumber = 2;        // 1..8, not stored
    int32_t PortRateIndex = 2;     // 1..4, not stored
    bool PortOpen = false;
    std::array<uint8_t, 256> SendBuffer {};
    std::array<uint8_t, 256> ReceiveBuffer {};
    int32_t SendCount = 0;
    bool DirectPortIo = false;
};

struct DefectSettings1 {
    int32_t ZoneSize = 50; // percent
    int32_t ZoneOffsetX = 25, ZoneOffsetY = 25; // percent, at most 100 - ZoneSize
    Extended Threshold1 = 0.0L, Threshold2 = 0.0L;
    bool Concatenate = true;
};

struct DefectSettings2 {
    int32_t ClassThreshold1 = 60, ClassThreshold2 = 30, ClassThreshold3 = 15; // tenths
};

struct DefectSettings3 {
    int32_t ZoneSize = 50;
    int32_t ZoneOffsetX = 25, ZoneOffsetY = 25;
    int32_t Threshold = 1;    // 0..255
    int32_t DefectCount = 15; // 0..16
    bool ByCentralZone = true, EvenLines = true, OddLines = true, ByThreshold = true;
};

struct SignalSettings {
    int32_t SampleSize = 100; // stored, 1..100000
    bool OneShot = false;     // stored
    Extended Threshold = 0.0L; // stored
    bool StoreMeanRequest = false, StoreMaxMinRequest = false, WriteStatRequest = false;
};

struct NonUniformityState {
    int32_t ApertureSize = 1; // stored, 1..10
};

struct ModulationState {
    bool DenominatorStored = false;
};

struct ZoomCorrection {
    Extended XKoef = 1.0L, YKoef = 1.0L;
    int32_t XAdd = 0, YAdd = 0;
};

// Kernel[c][r] weighs the neighbour c - 3 columns to the right and r - 3
// stored rows further on, c and r = 1..5; here as Kernel[c - 1][r - 1].
struct ConvolutionSettings {
    bool UseConvolution = false;
    int32_t KernelSize = 3; // 3 or 5
    std::array<std::array<Extended, 5>, 5> Kernel = identityKernel();

    static std::array<std::array<Extended, 5>, 5> identityKernel()
    {
        std::array<std::array<Extended, 5>, 5> k {};
        k[2][2] = 1.0L;
        return k;
    }
};

struct CycleSaveSettings {
    int16_t CycleFrameCount = 1; // stored, 1..10000
    int16_t CycleCounter = 1;
    bool CycleFirstSave = false;
    uint32_t CycleLastTick = 0;
    Extended CycleMeanInterval = 0.0L;
};

struct GraphPrintSettings {
    std::string PrintTitle, GraphComment;
    bool GridFlag = true, MarkerFlag = true;
    int32_t WidthR = 2, WidthG = 2, WidthB = 2, WidthY = 2; // 0..20
};

struct TunerFileDirs {
    std::string TunerSaveDir, TunerSaveName, TunerOpenDir, TunerOpenName;
};

// Kept only so that they pass from one parameter file to the next.
struct ReservedValues {
    int32_t ReservedA = 3, ReservedB = 32, ReservedC = 0, ReservedD = 0;
    int16_t ReservedE = 0, ReservedF = 0;
};

struct MeasurementSettings {
    DefectSettings1 Defect1;
    DefectSettings2 Defect2;
    DefectSettings3 Defect3;
    std::array<std::vector<std::string>, 7> DefectLists;
    SignalSettings Signal;
    NonUniformityState NonUniformity;
    ModulationState Modulation;
    ZoomCorrection Zoom;
    ConvolutionSettings Convolution;
    CycleSaveSettings CycleSave;
    GraphPrintSettings GraphPrint;
    TunerFileDirs TunerDirs;
    ReservedValues Reserved;
};

// What the parameter file keeps of a window: its menu item's check (which
// shows the window), its bounds and its always-on-top button. Some windows
// store only their top and left.
struct StoredWindow {
    bool Checked = false;
    int32_t Left = 100, Top = 100, Width = 100, Height = 100;
    bool OnTop = false;
};

// The switches of a row or column graph window.
struct GraphButtons {
    bool LiteCB = false, YB = false, RB = false, GB = false, BB = false, NormB = false;
};

struct TunerControls {
    Extended LowFrequency = 10.0L, HighFrequency = 800.0L, FrequencyStep = 10.0L, NormValue = 255.0L;
    bool RB1 = true, RB2 = true, RB3 = true;
    std::array<Extended, 12> PresetFrequency {};
    bool YB = true, RB = true, GB = true;
};

struct PictureSaveControls {
    bool ColorCB = false;   // save pictures black-and-white
    bool UseJPEGCB = false;
    int32_t JpegQuality = 80;  // JpegQualitySB position, 1..100
    int32_t SaveInterval = 0;  // SaveIntervalSB position, seconds, 0..3600
    std::string CycleSaveFolder; // DLB1's folder
};

struct WindowStates {
    StoredWindow KedMainForm { false, 100, 100, 400, 350, false };
    StoredWindow RepForm { false, 100, 100, 400, 200, false };
    StoredWindow ZGrForm { false, 100, 100, 400, 200, false };
    StoredWindow ZGrYForm { false, 100, 100, 400, 200, false };
    StoredWindow GrForm { false, 100, 100, 400, 200, false };
    StoredWindow GrYForm { false, 100, 100, 400, 200, false };
    StoredWindow ZoomForm { false, 100, 100, 100, 140, false };
    StoredWindow SignalForm, ModForm, NerForm, SdForm, DefForm, SDefForm, Def1Form, TunerForm;
    GraphButtons ZGrButtons, ZGrYButtons, GrButtons, GrYButtons;
    int32_t KZoom = 30;
    TunerControls Tuner;
    PictureSaveControls AdjSave;
};

// Every record, once.
struct MeasureState {
    AppContext App;
    FrameState Frame;
    CursorState Cursor;
    YWeights Weights;
    InputSettings Inputs;
    ReportTables Reports;
    ScriptState Script;
    AccumulationSettings Accumulation;
    AccumulationBuffers Sums;
    SerialBusState Bus;
    MeasurementSettings Measurement;
    WindowStates Windows;
};

} // namespace zelcam::measure
