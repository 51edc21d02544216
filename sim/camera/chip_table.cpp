/*
 * Builds the chips of a simulated board from one static table. makeChips first asks hasVariant
 * whether the combination exists, then turns every matching row into a chip of the right class and
 * applies its power-up values. The detectable models are derived from the Standard rows of the
 * same table, while the other variants and the front-end identifications have small tables of
 * their own that must be kept in step with it.
 */
#include "sim/camera/chip_table.h"

#include <algorithm>
#include <string>

#include "sim/camera/mt9d111_chip.h"
#include "sim/camera/video_decoder_chip.h"

namespace zelcam::sim {

namespace {

// Selects the class makeChip constructs, and for the base class whether it has pages.
enum class ChipKind { Plain, Paged, VideoDecoder, Mt9d111 };

// One chip on one board variant. A board with several chips has several rows, and makeChips
// returns them in table order.
struct ChipRow {
    unsigned model;
    SimVariant variant;
    const char* chip;
    uint8_t busAddress;
    RegisterLayout layout;
    ChipKind kind;
    std::vector<RegisterPreset> powerUp;
};

// Identification values are read-only, so bus writes cannot change what detection reads.
constexpr RegisterPreset id(uint16_t reg, uint16_t value)
{
    return { reg, value, true, 0 };
}

constexpr RegisterPreset idOnPage(uint16_t reg, uint16_t value, uint16_t page)
{
    return { reg, value, true, page };
}

// Built on the first call and shared afterwards. Each variant lists its whole board rather than
// the difference from Standard: model 10 repeats its auxiliary device under SecondRevision,
// because makeChips would otherwise leave it out.
const std::vector<ChipRow>& chipRows()
{
    using enum SimVariant;
    using enum ChipKind;
    constexpr auto A8D8 = RegisterLayout::Address8Data8;
    constexpr auto A8D16 = RegisterLayout::Address8Data16;
    constexpr auto A16D8 = RegisterLayout::Address16Data8;
    constexpr auto A16D16 = RegisterLayout::Address16Data16;
    // Presetting this register goes through Chip::store, which changes the selected page instead
    // of a cell. The StartsOnPage1 row leaves it writable, so the host can still switch back to
    // page 0.
    constexpr uint16_t page = Chip::kPageRegister;

    // clang-format off
    static const std::vector<ChipRow> rows = {
        // model variant          chip                      address layout  kind          power-up values
        {  1, Standard,         "video decoder",            0x4A, A8D8,   VideoDecoder, { id(0x00, 0x11) } },
        {  1, Standard,         "video output switch",      0x88, A8D8,   Plain,        {} },
        {  2, Standard,         "OV7620",                   0x42, A8D8,   Plain,        { id(0x2F, 0x44) } },
        {  3, Standard,         "OV9630",                   0x60, A8D8,   Plain,        { id(0x0A, 0x96), id(0x0B, 0xC2) } },
        {  4, Standard,         "OV2610",                   0x60, A8D8,   Plain,        { id(0x0A, 0x96), id(0x0B, 0x41) } },
        {  5, Standard,         "OV3610",                   0x60, A8D8,   Plain,        { id(0x0A, 0x36), id(0x0B, 0x10) } },
        {  6, Standard,         "OV3620",                   0x60, A8D8,   Plain,        { id(0x0A, 0x36), id(0x0B, 0x20) } },
        {  7, Standard,         "analog camera front end",  0x19, A8D8,   Plain,        { id(0x00, 0x20) } },
        {  7, Standard,         "analog board controller",  0x18, A8D8,   Plain,        {} },
        {  8, Standard,         "OV9121",                   0x60, A8D8,   Plain,        { id(0x0A, 0x96), id(0x0B, 0xB1) } },
        {  9, Standard,         "OV5610",                   0x60, A8D8,   Plain,        { id(0x0A, 0x56), id(0x0B, 0x11) } },
        { 10, Standard,         "OV5620",                   0x60, A8D8,   Plain,        { id(0x0A, 0x56), id(0x0B, 0x20) } },
        { 10, Standard,         "auxiliary device",         0xBC, A8D16,  Plain,        { id(0x0A, 0x45) } },
        { 10, SecondRevision,   "OV5620",                   0x60, A8D8,   Plain,        { id(0x0A, 0x56), id(0x0B, 0x21) } },
        { 10, SecondRevision,   "auxiliary device",         0xBC, A8D16,  Plain,        { id(0x0A, 0x45) } },
        { 13, Standard,         "MT9T001",                  0xBA, A8D16,  Plain,        { id(0x00, 0x1621) } },
        { 14, Standard,         "MT9D111",                  0xBA, A8D16,  Mt9d111,      { id(0x00, 0x1519) } },
        { 14, AlternateAddress, "MT9D111",                  0x90, A8D16,  Mt9d111,      { id(0x00, 0x1519) } },
        { 14, StartsOnPage1,    "MT9D111",                  0xBA, A8D16,  Mt9d111,      { id(0x00, 0x1519), { page, 1 } } },
        { 15, Standard,         "MT9P031",                  0xBA, A8D16,  Plain,        { id(0x00, 0x1801) } },
        { 15, Standard,         "auxiliary device",         0xBC, A8D16,  Plain,        {} },
        { 17, Standard,         "analog camera front end",  0x19, A8D8,   Plain,        { id(0x00, 0x20) } },
        { 17, Standard,         "analog board controller",  0x18, A8D8,   Plain,        {} },
        { 18, Standard,         "PO3130R0",                 0xEC, A8D8,   Plain,        { id(0x00, 0x31), id(0x01, 0x30) } },
        { 19, Standard,         "MT9J001",                  0x20, A16D16, Plain,        { id(0x3000, 0x2C01) } },
        // Its identification reads the same on the page its power-up leaves selected.
        { 20, Standard,         "MT9V125",                  0xBA, A8D16,  Paged,        { id(0x00, 0x129E), idOnPage(0x00, 0x129E, 1) } },
        { 20, AlternateAddress, "MT9V125",                  0x90, A8D16,  Paged,        { id(0x00, 0x129E), idOnPage(0x00, 0x129E, 1) } },
        { 21, Standard,         "OV8810",                   0x6C, A16D8,  Plain,        { id(0x300A, 0x88), id(0x300B, 0x10) } },
        { 22, Standard,         "OV5642",                   0x78, A16D8,  Plain,        { id(0x300A, 0x56), id(0x300B, 0x42) } },
        { 23, Standard,         "OV5653",                   0x6D, A16D8,  Plain,        { id(0x300A, 0x56), id(0x300B, 0x53) } },
        { 24, Standard,         "MT9M033",                  0x20, A16D16, Plain,        { id(0x3000, 0x2400) } },
        { 26, Standard,         "TVP5146",                  0xB9, A8D8,   Plain,        { id(0x80, 0x51), id(0x81, 0x46) } },
        { 27, Standard,         "OV2710",                   0x6C, A16D8,  Plain,        { id(0x300A, 0x27), id(0x300B, 0x10) } },
    };
    // clang-format on
    return rows;
}

// Permits a variant independently of the chip rows, which lets hasVariant accept an empty bus. A
// variant given chip rows but no entry here is refused by makeChips; an entry without chip rows
// yields a board with no chips.
struct VariantRow {
    unsigned model;
    SimVariant variant;
};

// Variants besides Standard, which every detectable model has. The empty bus
// has no chip rows at all.
constexpr VariantRow kVariants[] = {
    { 10, SimVariant::SecondRevision },
    { 14, SimVariant::AlternateAddress },
    { 14, SimVariant::StartsOnPage1 },
    { 20, SimVariant::AlternateAddress },
    { 20, SimVariant::EmptyBus },
};

struct FrontEndRow {
    unsigned model;
    uint16_t identification; // the model number in the high byte
};

// Model 17 is 0x11, hence 0x1100.
constexpr FrontEndRow kFrontEnds[] = {
    { 7, 0x0700 },
    { 17, 0x1100 },
};

// Constructs the chip, then brings it to its power-up state. The row's layout reaches only the
// Plain and Paged kinds; the other two constructors take just name and address, so changing the
// layout in such a row has no effect on the chip.
std::unique_ptr<Chip> makeChip(const ChipRow& row)
{
    // Stays null unless a case below matches, so a new ChipKind needs its own case.
    std::unique_ptr<Chip> chip;
    switch (row.kind) {
    case ChipKind::Plain:
        chip = std::make_unique<Chip>(row.chip, row.busAddress, row.layout, false);
        break;
    case ChipKind::Paged:
        chip = std::make_unique<Chip>(row.chip, row.busAddress, row.layout, true);
        break;
    case ChipKind::VideoDecoder:
        chip = std::make_unique<VideoDecoderChip>(row.chip, row.busAddress);
        break;
    case ChipKind::Mt9d111:
        chip = std::make_unique<Mt9d111Chip>(row.chip, row.busAddress);
        break;
    }
    // Runs after construction so that the virtual store of the derived class handles each value.
    // Presets go in row order, and a later one for the same register and page wins.
    for (const auto& preset : row.powerUp)
        chip->preset(preset);
    return chip;
}

} // namespace

const char* variantName(SimVariant variant)
{
    switch (variant) {
    case SimVariant::Standard:
        return "Standard";
    case SimVariant::AlternateAddress:
        return "AlternateAddress";
    case SimVariant::StartsOnPage1:
        return "StartsOnPage1";
    case SimVariant::SecondRevision:
        return "SecondRevision";
    case SimVariant::EmptyBus:
        return "EmptyBus";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

const std::vector<unsigned>& detectableModels()
{
    // Runs once. The count check drops duplicates: model 7 has two Standard rows, one per chip,
    // but is listed once.
    static const std::vector<unsigned> models = [] {
        std::vector<unsigned> found;
        for (const auto& row : chipRows())
            if (row.variant == SimVariant::Standard && !std::ranges::count(found, row.model))
                found.push_back(row.model);
        // isDetectableModel uses a binary search, which needs ascending order; the table's row
        // order therefore does not matter.
        std::ranges::sort(found);
        return found;
    }();
    return models;
}

// Numbers without a Standard row, such as 11, 12, 16 and 25, are refused.
bool isDetectableModel(unsigned model)
{
    return std::ranges::binary_search(detectableModels(), model);
}

// The model is checked first, so Standard is accepted only for a model in the table. For example,
// model 14 with StartsOnPage1 passes through kVariants, while model 13 with it is refused.
bool hasVariant(unsigned model, SimVariant variant)
{
    if (!isDetectableModel(model))
        return false;
    if (variant == SimVariant::Standard)
        return true;
    return std::ranges::any_of(kVariants, [&](const VariantRow& row) {
        return row.model == model && row.variant == variant;
    });
}

// The caller owns the new chips, and each call makes a fresh set that shares no register state
// with earlier ones. An empty result can mean a refused combination or model 20's EmptyBus;
// hasVariant tells them apart.
std::vector<std::unique_ptr<Chip>> makeChips(unsigned model, SimVariant variant)
{
    std::vector<std::unique_ptr<Chip>> chips;
    if (!hasVariant(model, variant))
        return chips;
    for (const auto& row : chipRows())
        if (row.model == model && row.variant == variant)
            chips.push_back(makeChip(row));
    return chips;
}

// Depends on the model alone, not on its variant or the chips made for it.
std::optional<uint16_t> frontEndIdentification(unsigned model)
{
    for (const auto& row : kFrontEnds)
        if (row.model == model)
            return row.identification;
    return std::nullopt;
}

} // namespace zelcam::sim
