// The constant format records, format lists, rate-step tables and stream
// descriptions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/formats.h"

namespace {

// Models with no formats and no rate steps.
constexpr int kModelsWithoutTables[] = { -1, 0, 11, 12, 16, 25, 28 };
// Models with tables.
constexpr int kModels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27 };
// Class 0 stands for versions outside the other three and still has to yield a usable list, so the
// tests run it like the rest.
constexpr int kOsClasses[] = { 0, 1, 2, 3 };

enum class Kind { Rgb24, Rgb32, Uyvy, Mjpg };

// The switch has no default, so a kind added later without a name falls through to "?" and shows
// up as such in the test output.
const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Rgb24:
        return "RGB24";
    case Kind::Rgb32:
        return "RGB32";
    case Kind::Uyvy:
        return "UYVY";
    case Kind::Mjpg:
        return "MJPG";
    }
    return "?";
}

// What the subtype implies for the bitmap header.
struct KindShape {
    Kind kind;
    GUID subtype;
    // The bit count also sizes the sample buffer. For MJPG it is 24, so a compressed frame is
    // given the room of an uncompressed 24-bit picture: 1280x720 needs 1280 * 720 * 24 / 8 =
    // 2,764,800 bytes.
    USHORT bitCount;
    // Zero means uncompressed RGB. The other values are four-character codes with the first letter
    // in the lowest byte: 0x59565955 is stored as 55 59 56 59, which reads "UYVY".
    ULONG compression;
};

// A new subtype in the driver's lists needs a row here, since ShapeOf returns null without one and
// the pattern test then stops at that record.
const KindShape kShapes[] = {
    { Kind::Rgb24, MEDIASUBTYPE_RGB24, 24, 0 }, { Kind::Rgb32, MEDIASUBTYPE_RGB32, 32, 0 },
    { Kind::Uyvy, MEDIASUBTYPE_UYVY, 16, 0x59565955 }, // "UYVY"
    { Kind::Mjpg, MEDIASUBTYPE_MJPG, 24, 0x47504A4D }, // "MJPG"
};

// Looks at the subtype GUID alone, so a record with a wrong bit count or compression code still
// gets its shape, and the mismatch is reported by the later comparisons. An unknown subtype gives
// null.
const KindShape* ShapeOf(const KS_DATARANGE_VIDEO& range)
{
    for (const KindShape& shape : kShapes)
        if (shape.subtype == range.DataRange.SubFormat)
            return &shape;
    return nullptr;
}

// A format as the lists name it: kind, size and default interval.
struct Named {
    Kind kind;
    LONG width;
    LONG height;
    // Counted in units of 100 nanoseconds, like the other intervals here, so 333'333 is about 30
    // frames a second and 10'000'000 is one frame a second.
    REFERENCE_TIME defaultInterval;
};

// Builds text such as "RGB24 640x480 @333333", so one string comparison covers four properties and
// a failure prints both formats readably. An unknown subtype is spelled out and never
// dereferenced, because this also labels records before their shape has been checked.
std::string Describe(const KS_DATARANGE_VIDEO& range)
{
    const KindShape* shape = ShapeOf(range);
    const KS_BITMAPINFOHEADER& bmi = range.VideoInfoHeader.bmiHeader;
    return std::string(shape ? KindName(shape->kind) : "unknown") + " " + std::to_string(bmi.biWidth) + "x"
        + std::to_string(bmi.biHeight) + " @" + std::to_string(range.VideoInfoHeader.AvgTimePerFrame);
}

// Must produce exactly the layout of the overload above, as the list test compares the two
// strings.
std::string Describe(const Named& named)
{
    return std::string(KindName(named.kind)) + " " + std::to_string(named.width) + "x" + std::to_string(named.height)
        + " @" + std::to_string(named.defaultInterval);
}

// There is no bounds check, so callers keep the index below list.count, either by looping up to it
// or by asserting the count first.
const KS_DATARANGE_VIDEO& Entry(const FormatList& list, ULONG index) { return *AsVideoRange(list.formats[index]); }

// Every list the driver can hand out.
std::vector<FormatList> AllLists()
{
    // Holds 23 models times 4 version classes, 92 lists in all. Many entries refer to the same
    // array, so a record can be visited several times, and tests that count records have to remove
    // the repeats themselves.
    std::vector<FormatList> lists;
    for (int model : kModels)
        for (int osClass : kOsClasses)
            lists.push_back(FormatListFor(model, osClass));
    return lists;
}

} // namespace

TEST(FormatsTest, EveryRecordFollowsTheOnePattern)
{
    for (const FormatList& list : AllLists()) {
        for (ULONG i = 0; i < list.count; ++i) {
            const KS_DATARANGE_VIDEO& r = Entry(list, i);
            SCOPED_TRACE(Describe(r));
            // The assertion that follows ends the test at an unknown subtype, because the later
            // checks read the bit count and compression through this pointer.
            const KindShape* shape = ShapeOf(r);
            ASSERT_NE(shape, nullptr);
            const KS_VIDEO_STREAM_CONFIG_CAPS& caps = r.ConfigCaps;
            const KS_VIDEOINFOHEADER& info = r.VideoInfoHeader;
            const KS_BITMAPINFOHEADER& bmi = info.bmiHeader;
            const LONG w = bmi.biWidth;
            const LONG h = bmi.biHeight;
            // The multiplication comes before the division by 8, and in unsigned arithmetic. The
            // largest format gives 3664 * 2748 * 24 = 241,648,128 bits, well within 32 bits, and
            // so 30,206,016 bytes.
            const ULONG imageSize = static_cast<ULONG>(w) * static_cast<ULONG>(h) * shape->bitCount / 8;

            // FormatSize covers the whole video range and not just its leading KSDATARANGE: 64
            // bytes for that, 16 for the four flag fields, 128 for the capabilities and 88 for the
            // video info header make 296.
            EXPECT_EQ(r.DataRange.FormatSize, 296u);
            EXPECT_EQ(r.DataRange.Flags, 0u);
            EXPECT_EQ(r.DataRange.Reserved, 0u);
            EXPECT_EQ(r.DataRange.SampleSize, imageSize);
            EXPECT_EQ(r.DataRange.MajorFormat, KSDATAFORMAT_TYPE_VIDEO);
            EXPECT_EQ(r.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO);
            // Both flags are the same for each subtype, so MJPG is also declared with fixed-size
            // samples, and SampleSize is then the upper bound a buffer must have.
            EXPECT_EQ(r.bFixedSizeSamples, 1);
            EXPECT_EQ(r.bTemporalCompression, 1);
            EXPECT_EQ(r.StreamDescriptionFlags, KS_VIDEOSTREAM_CAPTURE);
            EXPECT_EQ(r.MemoryAllocationFlags, 0u);

            EXPECT_EQ(caps.guid, KSDATAFORMAT_SPECIFIER_VIDEOINFO);
            EXPECT_EQ(caps.VideoStandard, 0u);
            // With input, cropping and output sizes all equal to the picture size, a record
            // describes exactly one size. Another size needs a record of its own, since neither
            // cropping nor scaling is offered.
            for (const SIZE& size : { caps.InputSize, caps.MinCroppingSize, caps.MaxCroppingSize, caps.MinOutputSize,
                     caps.MaxOutputSize }) {
                EXPECT_EQ(size.cx, w);
                EXPECT_EQ(size.cy, h);
            }
            for (int one : { caps.CropGranularityX, caps.CropGranularityY, caps.CropAlignX, caps.CropAlignY,
                     caps.OutputGranularityX, caps.OutputGranularityY })
                EXPECT_EQ(one, 1);
            for (int zero : { caps.StretchTapsX, caps.StretchTapsY, caps.ShrinkTapsX, caps.ShrinkTapsY })
                EXPECT_EQ(zero, 0);
            EXPECT_EQ(caps.Reserved_, 0u);
            EXPECT_GT(caps.MinFrameInterval, 0);
            // The default has to lie within the range the record advertises. Equality is allowed
            // because some formats run at one rate only, such as model 26's UYVY 864x625 with
            // 400'000 for all three intervals.
            EXPECT_LE(caps.MinFrameInterval, info.AvgTimePerFrame);
            EXPECT_LE(info.AvgTimePerFrame, caps.MaxFrameInterval);
            EXPECT_LE(caps.MinBitsPerSecond, caps.MaxBitsPerSecond);

            for (const RECT& rect : { info.rcSource, info.rcTarget }) {
                EXPECT_EQ(rect.left, 0);
                EXPECT_EQ(rect.top, 0);
                EXPECT_EQ(rect.right, 0);
                EXPECT_EQ(rect.bottom, 0);
            }
            // The header carries the bit rate of the fastest interval, not of the default one. The
            // capability field is a signed LONG, and model 17's 2,140,176,384 comes close to its
            // limit of 2,147,483,647, so a larger or faster format could overflow it.
            EXPECT_EQ(info.dwBitRate, static_cast<ULONG>(caps.MaxBitsPerSecond));
            EXPECT_EQ(info.dwBitErrorRate, 0u);
            EXPECT_EQ(bmi.biSize, 40u);
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0); // bottom-up
            EXPECT_EQ(bmi.biPlanes, 1);
            EXPECT_EQ(bmi.biBitCount, shape->bitCount);
            EXPECT_EQ(bmi.biCompression, shape->compression);
            EXPECT_EQ(bmi.biSizeImage, imageSize);
            // Pixels per metre: 300 dots per inch divided by 0.0254 metres gives 11811 when
            // rounded.
            EXPECT_EQ(bmi.biXPelsPerMeter, 11811);
            EXPECT_EQ(bmi.biYPelsPerMeter, 11811);
            EXPECT_EQ(bmi.biClrUsed, 0u);
            EXPECT_EQ(bmi.biClrImportant, 0u);
        }
    }
}

// Pins the numbers the pattern test can only check against each other. In these rows the upper bit
// rate is the image size in bits times the whole frames per second at the shortest interval: model
// 17's 42'372 gives 236, and 1,133,568 * 8 * 236 = 2,140,176,384.
TEST(FormatsTest, RecordsCarryTheirOwnIntervalsAndBitRates)
{
    struct Case {
        int model;
        // Position in the list for version class 3. Inserting or reordering entries in a driver
        // list shifts these indexes.
        ULONG index;
        Kind kind;
        LONG width, height;
        ULONG imageSize;
        REFERENCE_TIME defaultInterval, minInterval, maxInterval;
        // The lower rate belongs to the longest interval and the upper one to the shortest, so the
        // order is the reverse of the intervals above.
        LONG minBits, maxBits;
    };
    const Case cases[] = {
        // The two UYVY sizes that exist twice differ by model.
        { 18, 0, Kind::Uyvy, 1280, 1024, 2'621'440, 10'000'000, 666'666, 10'000'000, 20'971'520, 314'572'800 },
        { 14, 4, Kind::Uyvy, 1280, 1024, 2'621'440, 666'666, 500'000, 10'000'000'000, 20'480, 419'430'400 },
        { 18, 1, Kind::Uyvy, 640, 480, 614'400, 10'000'000, 166'666, 10'000'000, 4'915'200, 294'912'000 },
        { 14, 2, Kind::Uyvy, 640, 480, 614'400, 333'333, 208'333, 10'000'000'000, 4'800, 235'929'600 },
        // The largest, and the fastest bit rate.
        { 19, 0, Kind::Rgb24, 3664, 2748, 30'206'016, 5'000'000, 1'250'000, 10'000'000'000, 239'076, 1'933'185'024 },
        { 17, 2, Kind::Rgb32, 492, 576, 1'133'568, 42'372, 42'372, 400'000, 226'713'600, 2'140'176'384 },
        { 2, 1, Kind::Rgb24, 640, 480, 921'600, 333'333, 80'000, 10'000'000'000, 7'200, 921'600'000 },
        { 5, 6, Kind::Rgb32, 2048, 1536, 12'582'912, 5'988'023, 476'190, 20'000'000, 50'331'648, 2'113'929'216 },
        { 24, 3, Kind::Rgb24, 960, 720, 2'073'600, 333'333, 156'250, 1'996'007, 83'109'600, 1'061'683'200 },
        { 26, 2, Kind::Uyvy, 864, 625, 1'080'000, 400'000, 400'000, 400'000, 216'000'000, 216'000'000 },
        { 14, 10, Kind::Mjpg, 1280, 720, 2'764'800, 1'000'000, 500'000, 10'000'000'000, 21'600, 442'368'000 },
        { 1, 0, Kind::Uyvy, 720, 576, 829'440, 400'000, 400'000, 400'000, 165'888'000, 165'888'000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " index " + std::to_string(c.index));
        const FormatList list = FormatListFor(c.model, 3);
        // Checked before Entry reads the list, so a list that has become shorter fails here and is
        // not read past its end.
        ASSERT_LT(c.index, list.count);
        const KS_DATARANGE_VIDEO& r = Entry(list, c.index);
        ASSERT_NE(ShapeOf(r), nullptr);
        EXPECT_EQ(ShapeOf(r)->kind, c.kind);
        EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biWidth, c.width);
        EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biHeight, c.height);
        EXPECT_EQ(r.VideoInfoHeader.bmiHeader.biSizeImage, c.imageSize);
        EXPECT_EQ(r.DataRange.SampleSize, c.imageSize);
        EXPECT_EQ(r.VideoInfoHeader.AvgTimePerFrame, c.defaultInterval);
        EXPECT_EQ(r.ConfigCaps.MinFrameInterval, c.minInterval);
        EXPECT_EQ(r.ConfigCaps.MaxFrameInterval, c.maxInterval);
        EXPECT_EQ(r.ConfigCaps.MinBitsPerSecond, c.minBits);
        EXPECT_EQ(r.ConfigCaps.MaxBitsPerSecond, c.maxBits);
        EXPECT_EQ(r.VideoInfoHeader.dwBitRate, static_cast<ULONG>(c.maxBits));
    }
}

// Records are told apart by address, not by content. A list that brought its own copy of an
// existing format would raise the total even though no new format is offered.
TEST(FormatsTest, TheListsTogetherHoldOneRecordPerDistinctFormat)
{
    // 39 RGB24, 29 RGB32, 16 UYVY (two sizes twice) and 7 MJPG formats.
    std::set<const KSDATAFORMAT*> records;
    // A kind is counted only when the insertion succeeds, which is the first time a record is met.
    // Without that, lists shared between models and version classes would inflate the counts.
    std::map<Kind, int> perKind;
    for (const FormatList& list : AllLists())
        for (ULONG i = 0; i < list.count; ++i)
            if (records.insert(list.formats[i]).second)
                ++perKind[ShapeOf(Entry(list, i))->kind];
    EXPECT_EQ(records.size(), 91u);
    EXPECT_EQ(perKind[Kind::Rgb24], 39);
    EXPECT_EQ(perKind[Kind::Rgb32], 29);
    EXPECT_EQ(perKind[Kind::Uyvy], 16);
    EXPECT_EQ(perKind[Kind::Mjpg], 7);
}

// Checks the length of each list and chosen positions in it, mostly the ends and the start of the
// second half. Positions matter because the rate group of a format is computed from its index.
TEST(FormatsTest, EachModelOffersItsList)
{
    using enum Kind;
    struct Spot {
        ULONG index;
        Named format;
    };
    struct Case {
        int model;
        // Version classes that must all give this result. A model whose list depends on the class
        // has one case for each distinct list, as model 9 has for { 1, 3 } and { 0, 2 }.
        std::vector<int> osClasses;
        ULONG count;
        std::vector<Spot> spots;
    };
    const std::vector<int> every { 0, 1, 2, 3 };
    const Case cases[] = {
        { 1, every, 14,
            { { 0, { Uyvy, 720, 576, 400'000 } }, { 6, { Uyvy, 720, 576, 400'000 } },
                { 7, { Rgb24, 720, 576, 400'000 } }, { 13, { Rgb24, 720, 576, 400'000 } } } },
        { 2, every, 4, { { 0, { Rgb24, 320, 200, 285'714 } }, { 3, { Rgb32, 640, 480, 166'666 } } } },
        { 3, every, 6, { { 0, { Rgb24, 640, 480, 333'333 } }, { 5, { Rgb32, 1280, 1024, 666'666 } } } },
        { 8, every, 6, { { 0, { Rgb24, 640, 480, 333'333 } }, { 5, { Rgb32, 1280, 1024, 666'666 } } } },
        { 4, every, 4, { { 0, { Rgb24, 1600, 1200, 2'000'000 } }, { 3, { Rgb32, 800, 600, 400'000 } } } },
        { 5, every, 12, { { 0, { Rgb24, 2048, 1536, 1'428'571 } }, { 11, { Rgb32, 256, 192, 256'410 } } } },
        { 6, every, 12, { { 0, { Rgb24, 2048, 1536, 1'428'571 } }, { 11, { Rgb32, 256, 192, 256'410 } } } },
        { 7, every, 4, { { 0, { Rgb24, 740, 576, 50'000 } }, { 3, { Rgb32, 740, 288, 40'000 } } } },
        { 9, { 1, 3 }, 14,
            { { 0, { Rgb24, 2136, 1602, 1'333'333 } }, { 1, { Rgb24, 2592, 1320, 1'333'333 } },
                { 8, { Rgb32, 2592, 1320, 5'000'000 } }, { 13, { Rgb32, 320, 200, 666'666 } } } },
        { 9, { 0, 2 }, 14,
            { { 0, { Rgb24, 2592, 1944, 2'857'142 } }, { 1, { Rgb24, 2584, 1454, 1'333'333 } },
                { 8, { Rgb32, 2592, 1458, 5'000'000 } }, { 13, { Rgb32, 320, 200, 666'666 } } } },
        { 10, every, 14, { { 0, { Rgb24, 1280, 720, 869'565 } }, { 13, { Rgb32, 864, 600, 666'666 } } } },
        { 13, every, 16, { { 0, { Rgb24, 2048, 1536, 1'428'571 } }, { 15, { Rgb32, 1280, 720, 666'666 } } } },
        { 14, every, 15,
            { { 0, { Uyvy, 800, 600, 333'333 } }, { 7, { Mjpg, 800, 600, 333'333 } },
                { 14, { Mjpg, 800, 600, 333'333 } } } },
        { 17, every, 4, { { 0, { Rgb24, 492, 576, 40'000 } }, { 3, { Rgb32, 492, 288, 40'000 } } } },
        { 18, every, 4, { { 0, { Uyvy, 1280, 1024, 10'000'000 } }, { 3, { Rgb24, 640, 480, 333'333 } } } },
        { 19, every, 2, { { 0, { Rgb24, 3664, 2748, 5'000'000 } }, { 1, { Rgb24, 916, 2748, 1'000'000 } } } },
        { 20, every, 1, { { 0, { Rgb24, 1280, 1024, 666'666 } } } },
        { 21, every, 20,
            { { 0, { Rgb24, 800, 600, 400'000 } }, { 1, { Rgb24, 3264, 2448, 5'000'000 } },
                { 12, { Rgb32, 2592, 1458, 5'000'000 } }, { 19, { Rgb32, 1280, 720, 666'666 } } } },
        { 24, every, 6, { { 0, { Rgb24, 800, 600, 400'000 } }, { 5, { Rgb24, 800, 600, 400'000 } } } },
        { 26, every, 3, { { 0, { Rgb24, 320, 200, 285'714 } }, { 2, { Uyvy, 864, 625, 400'000 } } } },
        { 27, every, 14, { { 0, { Rgb24, 640, 480, 333'333 } }, { 13, { Rgb32, 640, 480, 166'666 } } } },
    };
    // Models 15, 22 and 23 share three lists, one per Windows version class.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Added in a loop because the three models must agree entry for entry. With 20 entries the
    // RGB32 half starts at index 10. Halves are paired by position and not by size: for classes 0
    // and 2, index 1 is 1840x1840 while index 11 is 2592x1458.
    for (int model : { 15, 22, 23 }) {
        all.push_back({ model, { 3 }, 20,
            { { 0, { Rgb24, 2136, 1602, 1'333'333 } }, { 1, { Rgb24, 2584, 1454, 1'333'333 } },
                { 10, { Rgb32, 2136, 1602, 5'000'000 } }, { 11, { Rgb32, 2584, 1454, 5'000'000 } },
                { 19, { Rgb32, 1280, 720, 666'666 } } } });
        all.push_back({ model, { 1 }, 20,
            { { 0, { Rgb24, 2592, 1944, 2'857'142 } }, { 1, { Rgb24, 2584, 1454, 1'333'333 } },
                { 10, { Rgb32, 2592, 1944, 5'000'000 } }, { 11, { Rgb32, 2584, 1454, 5'000'000 } },
                { 19, { Rgb32, 1280, 720, 666'666 } } } });
        all.push_back({ model, { 0, 2 }, 20,
            { { 0, { Rgb24, 2592, 1944, 2'857'142 } }, { 1, { Rgb24, 1840, 1840, 5'000'000 } },
                { 10, { Rgb32, 2592, 1944, 5'000'000 } }, { 11, { Rgb32, 2592, 1458, 5'000'000 } },
                { 19, { Rgb32, 1280, 720, 666'666 } } } });
    }

    for (const Case& c : all) {
        for (int osClass : c.osClasses) {
            SCOPED_TRACE("model " + std::to_string(c.model) + " class " + std::to_string(osClass));
            const FormatList list = FormatListFor(c.model, osClass);
            // Ends the test on a wrong length, as the spots that follow index the list without a
            // further check.
            ASSERT_EQ(list.count, c.count);
            ASSERT_NE(list.formats, nullptr);
            for (const Spot& spot : c.spots)
                EXPECT_EQ(Describe(Entry(list, spot.index)), Describe(spot.format)) << "index " << spot.index;
        }
    }
}

// Sharing is tested by comparing array addresses, so two separate arrays with equal contents count
// as different.
TEST(FormatsTest, ModelsShareListsAndRateTablesAsTheyShareHardware)
{
    // Each group is compared with its own first model, for each version class separately. The
    // array itself may still change with the class, as it does for models 15, 22 and 23.
    const std::vector<std::vector<int>> sameList = { { 3, 8 }, { 5, 6 }, { 15, 22, 23 } };
    for (int osClass : kOsClasses)
        for (const auto& group : sameList)
            for (int model : group)
                EXPECT_EQ(FormatListFor(model, osClass).formats, FormatListFor(group[0], osClass).formats)
                    << "model " << model << " class " << osClass;
    // Same hardware family, different lists.
    EXPECT_NE(FormatListFor(7, 3).formats, FormatListFor(17, 3).formats);
    // Model 9 has two lists, one for classes 1 and 3 and one for 0 and 2. Model 15 has three,
    // because class 1 is separate from class 3 there.
    EXPECT_NE(FormatListFor(9, 3).formats, FormatListFor(9, 2).formats);
    EXPECT_EQ(FormatListFor(9, 3).formats, FormatListFor(9, 1).formats);
    EXPECT_EQ(FormatListFor(9, 2).formats, FormatListFor(9, 0).formats);
    EXPECT_NE(FormatListFor(15, 3).formats, FormatListFor(15, 1).formats);
    EXPECT_NE(FormatListFor(15, 1).formats, FormatListFor(15, 2).formats);
    EXPECT_EQ(FormatListFor(15, 2).formats, FormatListFor(15, 0).formats);
    // Model 19's list must not depend on the version class, so each class is compared with class
    // 3.
    for (int osClass : kOsClasses)
        EXPECT_EQ(FormatListFor(19, osClass).formats, FormatListFor(19, 3).formats);

    // Rate tables are shared more widely than lists: models 7 and 17 offer different formats but
    // step through the same intervals. Changing one table therefore affects the other models in
    // its group.
    const std::vector<std::vector<int>> sameRates = { { 1, 26 }, { 3, 8, 18 }, { 5, 6 }, { 7, 17 }, { 15, 22, 23 } };
    for (const auto& group : sameRates)
        for (int model : group)
            EXPECT_EQ(RateStepTableFor(model).steps, RateStepTableFor(group[0]).steps) << "model " << model;
    EXPECT_NE(RateStepTableFor(19).steps, RateStepTableFor(24).steps);
}

// Count and pointer have to be empty together. A loop over the count then does nothing, while code
// that reads an entry directly must check first, because there is no array behind the pointer.
TEST(FormatsTest, ModelsWithoutACameraHaveNoTables)
{
    for (int model : kModelsWithoutTables) {
        for (int osClass : kOsClasses) {
            const FormatList list = FormatListFor(model, osClass);
            EXPECT_EQ(list.count, 0u) << model;
            EXPECT_EQ(list.formats, nullptr) << model;
        }
        const RateStepTable rates = RateStepTableFor(model);
        EXPECT_EQ(rates.count, 0) << model;
        EXPECT_EQ(rates.steps, nullptr) << model;
    }
}

// Entry 0 is an empty slot and the groups follow it, each holding stepsPerGroup - 1 entries. Group
// g thus starts at 1 + g * (stepsPerGroup - 1): for model 4, with 4 steps per group, group 1
// covers entries 4 to 6.
TEST(FormatsTest, RateTablesHoldTheirGroups)
{
    struct Case {
        int model;
        USHORT stepsPerGroup;
        // Counts entry 0 and any unused tail as well. Model 4 has 9 entries, of which 1 to 6 form
        // two groups while 7 and 8 stay empty.
        USHORT entries;
        LONGLONG first; // entry 1
        LONGLONG last;  // last entry of the last group
        USHORT lastGroupEntry;
        // Guards the entries that are not compared one by one. Model 2's four steps add up as
        // 333'333 + 666'666 + 333'333 + 666'666 = 1'999'998.
        LONGLONG sum; // of all its intervals
    };
    const Case cases[] = {
        { 1, 3, 13, 400'000, 333'333, 12, 4'399'998 },
        { 2, 3, 5, 333'333, 666'666, 4, 1'999'998 },
        { 3, 4, 13, 666'666, 666'666, 12, 11'652'476 },
        { 4, 4, 9, 8'000'000, 1'000'000, 6, 18'000'000 },
        { 5, 5, 25, 5'988'023, 128'205, 24, 29'719'047 },
        { 7, 3, 9, 400'000, 100'000, 8, 2'000'000 },
        { 9, 5, 29, 14'925'373, 142'857, 28, 85'990'987 },
        { 10, 5, 29, 3'478'260, 333'333, 28, 93'026'408 },
        { 13, 5, 33, 6'666'666, 256'410, 32, 45'143'999 },
        { 14, 5, 29, 1'333'333, 666'666, 28, 29'999'992 },
        { 15, 5, 41, 7'490'636, 366'434, 40, 81'815'167 },
        { 19, 5, 41, 11'428'571, 217'391, 40, 74'839'065 },
        { 20, 5, 9, 1'333'333, 333'333, 8, 6'666'664 },
        { 21, 5, 41, 2'490'039, 314'070, 40, 137'186'963 },
        { 24, 7, 31, 1'000'000, 200'000, 30, 19'915'236 },
        { 27, 5, 25, 813'008, 250'000, 24, 20'966'814 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        const RateStepTable t = RateStepTableFor(c.model);
        ASSERT_NE(t.steps, nullptr);
        // Fatal on a mismatch, because the fixed indexes used next are only valid for a table of
        // this length.
        ASSERT_EQ(t.count, c.entries);
        EXPECT_EQ(t.stepsPerGroup, c.stepsPerGroup);
        EXPECT_EQ(t.steps[0].FrameInterval, 0);
        EXPECT_EQ(t.steps[1].FrameInterval, c.first);
        EXPECT_EQ(t.steps[c.lastGroupEntry].FrameInterval, c.last);
        LONGLONG sum = 0;
        for (USHORT i = 0; i < t.count; ++i) {
            sum += t.steps[i].FrameInterval;
            EXPECT_EQ(t.steps[i].AlternateSetting, 0) << "entry " << i;
            // Entries in groups have a step; any beyond the last group are
            // empty like entry 0.
            if (i >= 1 && i <= c.lastGroupEntry)
                EXPECT_GT(t.steps[i].FrameInterval, 0) << "entry " << i;
            else
                EXPECT_EQ(t.steps[i].FrameInterval, 0) << "entry " << i;
        }
        EXPECT_EQ(sum, c.sum);
        // The whole groups the table holds end where the model's last group does.
        EXPECT_EQ((t.count - 1) / (t.stepsPerGroup - 1) * (t.stepsPerGroup - 1), c.lastGroupEntry);
    }
    // Values the tables keep as they are: model 4's second group is not
    // ordered, and model 2's steps get slower within a group.
    const RateStepTable model4 = RateStepTableFor(4);
    // Entries 4 and 6 hold the same interval with a longer one between them. A search from the
    // back meets 6 first, so sorting this group would change which step a request gets.
    EXPECT_EQ(model4.steps[4].FrameInterval, 1'000'000);
    EXPECT_EQ(model4.steps[5].FrameInterval, 2'000'000);
    EXPECT_EQ(model4.steps[6].FrameInterval, 1'000'000);
    const RateStepTable model2 = RateStepTableFor(2);
    EXPECT_EQ(model2.steps[3].FrameInterval, 333'333);
    EXPECT_EQ(model2.steps[4].FrameInterval, 666'666);
}

// The expected values follow from half = count / halves, rounded down, which is subtracted once
// from an index that has reached it. It is not a remainder: index 14 of 15 gives 14 - 7 = 7, where
// 14 % 7 would give 0.
TEST(FormatsTest, RateGroupOfAFormatFollowsItsListIndex)
{
    struct Case {
        ULONG index, count;
        // With 2, the second half of a list reuses the groups of the first. With 1, the half is
        // the whole list and the index is the group.
        USHORT halves;
        ULONG group;
    };
    const Case cases[] = {
        { 0, 14, 2, 0 }, { 6, 14, 2, 6 }, { 7, 14, 2, 0 }, // the first 32-bit twin shares group 0
        { 8, 14, 2, 1 },                  // model 9's RGB32 2592x1458 uses the group of RGB24 2584x1454
        { 13, 14, 2, 6 }, { 0, 2, 2, 0 }, // model 19: both formats use group 0
        { 1, 2, 2, 0 }, { 2, 3, 2, 1 },   // odd count (model 26)
        { 0, 1, 2, 0 },                   // model 20's only format
        { 5, 6, 1, 5 },                   // model 24: each format its own group
        { 14, 15, 2, 7 },                 // odd count (model 14)
    };
    for (const Case& c : cases)
        EXPECT_EQ(RateGroupOfFormat(c.index, c.count, c.halves), c.group)
            << c.index << " of " << c.count << " halves " << c.halves;
}

// The step a requested interval runs at: from the group's last entry back,
// the first at least as long, comparing without the lowest four bits.
TEST(FormatsTest, RateStepForARequestWalksTheGroupFromItsLastEntry)
{
    struct Case {
        int model;
        // Both bounds are table entries and belong to the group, which is why model 2's second
        // group is passed as 3 and 4.
        LONG first, last;
        LONGLONG interval;
        LONG step; // first - 1: slower than every step
    };
    // The low-bit rule in numbers: 666'666 and 666'667 both round down to 666'656 and count as
    // equal, while 666'682 rounds down to 666'672 and is longer. In model 2's group entry 4 is the
    // slower step, so even a request for 333'333 ends there and entry 3 is not reached.
    const Case cases[] = {
        { 2, 3, 4, 50'000, 4 },  // faster than every step: the last entry
        { 2, 3, 4, 333'333, 4 }, // the last entry is already long enough
        { 2, 3, 4, 666'666, 4 },
        { 2, 3, 4, 666'667, 4 },   // the same step within the low bits
        { 2, 3, 4, 666'682, 2 },   // past them: slower than every step
        { 4, 4, 6, 1'000'000, 6 }, // model 4's unordered group
        { 4, 4, 6, 1'000'001, 6 },
        { 4, 4, 6, 1'500'000, 5 },
        { 4, 4, 6, 2'000'000, 5 },
        { 4, 4, 6, 2'000'016, 3 },
        { 22, 1, 4, 1, 4 },
        { 22, 1, 4, 1'000'000, 3 }, // between two steps: the slower one
        { 22, 1, 4, 7'490'636, 1 },
        { 22, 1, 4, 7'490'652, 0 },
    };
    for (const Case& c : cases) {
        const RateStepTable table = RateStepTableFor(c.model);
        // A result of first - 1 means no step is long enough. For group 0 that is the empty entry
        // 0, but for a later group it is a valid entry of the group before, so the result must be
        // compared with first before it is used as an index.
        EXPECT_EQ(RateStepFor(table.steps, c.first, c.last, c.interval), c.step)
            << "model " << c.model << " interval " << c.interval;
    }
}

TEST(FormatsTest, EveryFormatThatCanBeChosenHasARateGroup)
{
    // Only repeats of an earlier entry, which negotiation never picks, point
    // past their model's table.
    // clang-format off
    const std::set<std::pair<int, ULONG>> expectedPastTheTable = {
        { 1, 6 }, { 1, 13 }, { 14, 14 }, { 24, 5 }, { 27, 6 }, { 27, 13 },
    };
    // clang-format on
    std::set<std::pair<int, ULONG>> pastTheTable;
    for (int model : kModels) {
        // Model 24 gives each format a group of its own; the other models pair the two halves of
        // their list. The wrong value here would assign formats to the wrong groups.
        const USHORT halves = model == 24 ? 1 : 2;
        const RateStepTable rates = RateStepTableFor(model);
        // Keeps the divisor in the next statement above zero, and makes sure each group has at
        // least one step.
        ASSERT_GE(rates.stepsPerGroup, 2) << model;
        // Whole groups only, so an unused tail does not count: model 1 has (13 - 1) / 2 = 6
        // groups, numbered 0 to 5. Its formats 6 and 13 both map to group 6, which lies past the
        // table.
        const ULONG groups = (rates.count - 1u) / (rates.stepsPerGroup - 1u);
        for (int osClass : kOsClasses) {
            const FormatList list = FormatListFor(model, osClass);
            for (ULONG i = 0; i < list.count; ++i) {
                if (RateGroupOfFormat(i, list.count, halves) < groups)
                    continue;
                // A set, because the same model and index turn up once for each version class.
                pastTheTable.insert({ model, i });
                bool repeatsAnEarlierEntry = false;
                // Compares record addresses: a repeat is the same record listed again, so a search
                // from the front of the list stops at the earlier entry, whose group is looked up
                // instead.
                for (ULONG j = 0; j < i; ++j)
                    repeatsAnEarlierEntry |= list.formats[j] == list.formats[i];
                EXPECT_TRUE(repeatsAnEarlierEntry) << "model " << model << " index " << i;
            }
        }
    }
    // Compares in both directions, so a new entry past the table fails the test, and so does an
    // expected one that no longer occurs.
    EXPECT_EQ(pastTheTable, expectedPastTheTable);
}

// The two pins differ only in the GUID used for both category and name; the remaining fields are
// held to the same values.
TEST(FormatsTest, StreamDescriptionsOfferTheCaptureAndStillPins)
{
    struct Case {
        const HW_STREAM_INFORMATION* info;
        const GUID* pin;
    };
    for (const Case& c :
        { Case { &kCapturePinTemplate, &PINNAME_VIDEO_CAPTURE }, Case { &kStillPinTemplate, &PINNAME_VIDEO_STILL } }) {
        const HW_STREAM_INFORMATION& info = *c.info;
        EXPECT_EQ(info.NumberOfPossibleInstances, 1u);
        EXPECT_EQ(info.DataFlow, KSPIN_DATAFLOW_OUT);
        EXPECT_EQ(info.DataAccessible, TRUE);
        EXPECT_EQ(info.NumberOfFormatArrayEntries, 0u); // detection fills in the model's list
        EXPECT_EQ(info.StreamFormatsArray, nullptr);
        // The category and name are pointers to GUIDs and are compared by value further down, so
        // null has to be ruled out first.
        ASSERT_NE(info.Category, nullptr);
        ASSERT_NE(info.Name, nullptr);
        EXPECT_EQ(*info.Category, *c.pin);
        EXPECT_EQ(*info.Name, *c.pin);
        EXPECT_EQ(info.NumStreamEventArrayEntries, 0u);
        EXPECT_EQ(info.MediumsCount, 0u);
        EXPECT_EQ(info.BridgeStream, FALSE);

        // The order of the two property sets is fixed here too: the connection set comes first and
        // the dropped-frames set second.
        ASSERT_EQ(info.NumStreamPropArrayEntries, 2u);
        const KSPROPERTY_SET& connection = info.StreamPropertiesArray[0];
        ASSERT_EQ(*connection.Set, KSPROPSETID_Connection);
        ASSERT_EQ(connection.PropertiesCount, 1u);
        EXPECT_EQ(connection.PropertyItem[0].PropertyId, ULONG { KSPROPERTY_CONNECTION_ALLOCATORFRAMING });
        EXPECT_EQ(connection.PropertyItem[0].GetSupported, TRUE);
        EXPECT_EQ(connection.PropertyItem[0].SetSupported, FALSE);
        // The request is a plain KSPROPERTY of 24 bytes, a 16-byte set GUID with a 4-byte id and
        // 4-byte flags. The answer, a KSALLOCATOR_FRAMING, is six 32-bit fields and happens to be
        // the same size.
        EXPECT_EQ(connection.PropertyItem[0].MinProperty, 24u);
        EXPECT_EQ(connection.PropertyItem[0].MinData, 24u);

        const KSPROPERTY_SET& dropped = info.StreamPropertiesArray[1];
        ASSERT_EQ(*dropped.Set, PROPSETID_VIDCAP_DROPPEDFRAMES);
        ASSERT_EQ(dropped.PropertiesCount, 1u);
        EXPECT_EQ(dropped.PropertyItem[0].PropertyId, ULONG { KSPROPERTY_DROPPEDFRAMES_CURRENT });
        EXPECT_EQ(dropped.PropertyItem[0].GetSupported, TRUE);
        EXPECT_EQ(dropped.PropertyItem[0].SetSupported, FALSE);
        // Request and answer use one structure here: the 24-byte KSPROPERTY, two 64-bit counters
        // and a 32-bit average frame size, 44 bytes padded to 48 for alignment. Both minimums are
        // therefore larger than for the framing property.
        EXPECT_EQ(dropped.PropertyItem[0].MinProperty, 48u);
        EXPECT_EQ(dropped.PropertyItem[0].MinData, 48u);
    }
}
