/*
 * Builds, as compile-time constants, the video formats offered for each camera model and the frame
 * intervals its sensor can be set to. Size records are shared between models, and a model's list
 * is an ordered set of pointers to them. The format set named in the model's facts selects both
 * the list and the table of rate steps. RateGroupOfFormat turns a position in the list into a
 * group of that table, and RateStepFor searches the entries of one group for a requested interval.
 * List order and group order therefore form one contract and have to change together.
 */
#include "driver/formats.h"

#include <array>
#include <cstddef>

#include "driver/models/models.h"

namespace {

// --- Format records ---------------------------------------------------------

constexpr LONG kPelsPerMeter = 11811; // 300 dots per inch

// One offered format: a fixed size, a range of frame intervals (100 ns) and
// the bit rates that go with them, and a default interval.
constexpr KS_DATARANGE_VIDEO VideoRange(const GUID& subFormat, ULONG compression, USHORT bitCount, LONG width,
    LONG height, REFERENCE_TIME defaultInterval, REFERENCE_TIME minInterval, REFERENCE_TIME maxInterval,
    LONG minBitsPerSecond, LONG maxBitsPerSecond)
{
    // Size of one tightly packed frame; the largest record, 3664 x 2748 at 24 bits, gives
    // 30,206,016 bytes. Nothing is added for row padding. The widths used below are multiples of
    // 4, so a 24-bit row already ends on the 4-byte boundary that bitmaps need: 916 pixels make
    // 2,748 bytes, which is 687 times 4. A width that breaks this would make the size too small.
    const ULONG imageSize = static_cast<ULONG>(width) * static_cast<ULONG>(height) * bitCount / 8;
    // Starts from all zeros, so members that are not assigned below, such as the source and target
    // rectangles of the video header, have a defined value.
    KS_DATARANGE_VIDEO range {};

    // Covers the whole record and not only its KSDATARANGE head. The format lists point at the
    // DataRange member alone, and this size is what tells a reader how much follows it.
    range.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    range.DataRange.Flags = 0;
    range.DataRange.SampleSize = imageSize;
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    range.DataRange.SubFormat = subFormat;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    range.bFixedSizeSamples = TRUE;
    range.bTemporalCompression = TRUE;
    range.StreamDescriptionFlags = KS_VIDEOSTREAM_CAPTURE;
    range.MemoryAllocationFlags = 0;

    // No cropping or scaling: every size is the format's own.
    KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
    caps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    caps.VideoStandard = 0;
    const SIZE size { width, height };
    caps.InputSize = size;
    caps.MinCroppingSize = size;
    caps.MaxCroppingSize = size;
    caps.CropGranularityX = 1;
    caps.CropGranularityY = 1;
    caps.CropAlignX = 1;
    caps.CropAlignY = 1;
    caps.MinOutputSize = size;
    caps.MaxOutputSize = size;
    caps.OutputGranularityX = 1;
    caps.OutputGranularityY = 1;
    // Interval and bit rate run in opposite directions: the shortest interval belongs to the
    // highest bit rate and the longest interval to the lowest. The two pairs are passed in
    // separately and nothing here checks that they agree.
    caps.MinFrameInterval = minInterval;
    caps.MaxFrameInterval = maxInterval;
    caps.MinBitsPerSecond = minBitsPerSecond;
    caps.MaxBitsPerSecond = maxBitsPerSecond;

    KS_VIDEOINFOHEADER& info = range.VideoInfoHeader;
    // The header carries the peak bit rate together with the default interval, so the two do not
    // describe the same speed. For RGB24 640 x 480 the default of 333,333 is 30 frames per second,
    // or 221,184,000 bits per second, while this field holds 921,600,000, the figure for 125
    // frames per second.
    info.dwBitRate = static_cast<ULONG>(maxBitsPerSecond);
    info.dwBitErrorRate = 0;
    info.AvgTimePerFrame = defaultInterval;
    info.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // positive: bottom-up rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = compression;
    info.bmiHeader.biSizeImage = imageSize;
    info.bmiHeader.biXPelsPerMeter = kPelsPerMeter;
    info.bmiHeader.biYPelsPerMeter = kPelsPerMeter;
    return range;
}

// The makers take: width, height, default interval, minimum and maximum
// interval, lowest and highest bit rate.
constexpr KS_DATARANGE_VIDEO Rgb24(LONG width, LONG height, REFERENCE_TIME defaultInterval, REFERENCE_TIME minInterval,
    REFERENCE_TIME maxInterval, LONG minBitsPerSecond, LONG maxBitsPerSecond)
{
    return VideoRange(MEDIASUBTYPE_RGB24, KS_BI_RGB, 24, width, height, defaultInterval, minInterval, maxInterval,
        minBitsPerSecond, maxBitsPerSecond);
}

// RGB32 shares the KS_BI_RGB compression code with RGB24; the subformat and the bit count are what
// tell the two apart.
constexpr KS_DATARANGE_VIDEO Rgb32(LONG width, LONG height, REFERENCE_TIME defaultInterval, REFERENCE_TIME minInterval,
    REFERENCE_TIME maxInterval, LONG minBitsPerSecond, LONG maxBitsPerSecond)
{
    return VideoRange(MEDIASUBTYPE_RGB32, KS_BI_RGB, 32, width, height, defaultInterval, minInterval, maxInterval,
        minBitsPerSecond, maxBitsPerSecond);
}

// UYVY packs two pixels into four bytes, hence 16 bits per pixel: a 640 x 480 frame takes 614,400
// bytes.
constexpr KS_DATARANGE_VIDEO Uyvy(LONG width, LONG height, REFERENCE_TIME defaultInterval, REFERENCE_TIME minInterval,
    REFERENCE_TIME maxInterval, LONG minBitsPerSecond, LONG maxBitsPerSecond)
{
    return VideoRange(MEDIASUBTYPE_UYVY, FOURCC_UYVY, 16, width, height, defaultInterval, minInterval, maxInterval,
        minBitsPerSecond, maxBitsPerSecond);
}

// The stream is compressed, yet it is described with 24 bits per pixel, so the image size and the
// bit rates are those of the unpacked picture. At 1600 x 1200 that is 5,760,000 bytes a frame, and
// 15 frames per second give the 691,200,000 in its record. Real frames vary in length, so these
// are not measures of the data that arrives.
constexpr KS_DATARANGE_VIDEO Mjpg(LONG width, LONG height, REFERENCE_TIME defaultInterval, REFERENCE_TIME minInterval,
    REFERENCE_TIME maxInterval, LONG minBitsPerSecond, LONG maxBitsPerSecond)
{
    return VideoRange(MEDIASUBTYPE_MJPG, FOURCC_MJPG, 24, width, height, defaultInterval, minInterval, maxInterval,
        minBitsPerSecond, maxBitsPerSecond);
}

// Two UYVY sizes exist twice, with the intervals of the model that offers
// them.
// clang-format off
constexpr auto kRgb24_3664x2748        = Rgb24(3664, 2748,  5'000'000, 1'250'000, 10'000'000'000,     239'076, 1'933'185'024);
// The highest bit rate is the bits of one frame times the whole frame rate of the shortest
// interval. Here 3264 x 2448 x 24 is 191,766,528 bits, and an interval of 1,250,000 is 8 frames
// per second, which gives 1,534,132,224. Intervals count units of 100 ns, so 10,000,000 is one
// second. A changed size or interval means the bit rates must be worked out again by hand.
constexpr auto kRgb24_3264x2448        = Rgb24(3264, 2448,  5'000'000, 1'250'000, 10'000'000'000,     190'944, 1'534'132'224);
// The lowest bit rate is rounded down per row before it is multiplied by the height. A row of 2592
// pixels has 62,208 bits; at one frame in 1,000 seconds, the longest interval, that is 62 bits per
// second after rounding, and 62 times 1944 gives 120,528.
constexpr auto kRgb24_2592x1944        = Rgb24(2592, 1944,  2'857'142, 1'111'111, 10'000'000'000,     120'528, 1'088'391'168);
constexpr auto kRgb24_2584x1454        = Rgb24(2584, 1454,  1'333'333, 1'111'111, 10'000'000'000,      90'148,   811'541'376);
constexpr auto kRgb24_2136x1602        = Rgb24(2136, 1602,  1'333'333, 1'111'111, 10'000'000'000,      81'702,   739'124'352);
constexpr auto kRgb24_2592x1320        = Rgb24(2592, 1320,  1'333'333, 1'111'111, 10'000'000'000,      81'840,   739'031'040);
constexpr auto kRgb24_1840x1840        = Rgb24(1840, 1840,  5'000'000, 1'250'000, 10'000'000'000,      80'960,   650'035'200);
// The longest interval is one second here, so the lowest bit rate equals the bits of exactly one
// frame, 75,497,472.
constexpr auto kRgb24_2048x1536        = Rgb24(2048, 1536,  1'428'571,   476'190,     10'000'000,  75'497'472, 1'585'446'912);
constexpr auto kRgb24_916x2748         = Rgb24( 916, 2748,  1'000'000,   500'000, 10'000'000'000,      57'708, 1'208'240'640);
constexpr auto kRgb24_1920x1080        = Rgb24(1920, 1080,    769'230,   322'580, 10'000'000'000,      49'680, 1'542'758'400);
constexpr auto kRgb24_1600x1200        = Rgb24(1600, 1200,  2'000'000,   322'580, 10'000'000'000,      45'600, 1'428'480'000);
constexpr auto kRgb24_1440x1080        = Rgb24(1440, 1080,    613'873,   322'580, 10'000'000'000,      36'720, 1'157'068'800);
constexpr auto kRgb24_1280x1024        = Rgb24(1280, 1024,    666'666,   238'095, 10'000'000'000,      30'720, 1'321'205'760);
constexpr auto kRgb24_1296x972         = Rgb24(1296,  972,    666'666,   238'095, 10'000'000'000,      30'132, 1'269'789'696);
constexpr auto kRgb24_1280x960         = Rgb24(1280,  960,    400'000,   333'333, 10'000'000'000,      28'800,   884'736'000);
constexpr auto kRgb24_1280x720         = Rgb24(1280,  720,    869'565,   166'666, 10'000'000'000,      21'600, 1'327'104'000);
// The same per-row rounding holds for an uneven interval: 24,576 bits in a row, once every
// 1,996,007 units, is 123,125 bits per second after rounding, and 768 rows make 94,560,000.
constexpr auto kRgb24_1024x768         = Rgb24(1024,  768,  1'000'000,   158'730,      1'996'007,  94'560'000, 1'189'085'184);
constexpr auto kRgb24_960x720          = Rgb24( 960,  720,    333'333,   156'250,      1'996'007,  83'109'600, 1'061'683'200);
constexpr auto kRgb24_1280x480         = Rgb24(1280,  480,    333'333,   166'666, 10'000'000'000,      14'400,   884'736'000);
constexpr auto kRgb24_1024x510         = Rgb24(1024,  510,    666'666,   166'666,      1'333'333,  94'003'200,   752'025'600);
constexpr auto kRgb24_864x600          = Rgb24( 864,  600,    666'666,   166'666, 10'000'000'000,      12'000,   746'496'000);
constexpr auto kRgb24_800x600          = Rgb24( 800,  600,    400'000,   166'666, 10'000'000'000,      11'400,   691'200'000);
constexpr auto kRgb24_740x576          = Rgb24( 740,  576,     50'000,    50'000,        400'000, 255'744'000, 2'045'952'000);
// Shortest, longest and default interval are equal, so the format offers a single speed: 25 frames
// per second here and 30 in the 720 x 480 record below. Both arrive at 248,832,000 bits per
// second, because the smaller picture is sent more often.
constexpr auto kRgb24_720x576          = Rgb24( 720,  576,    400'000,   400'000,        400'000, 248'832'000,   248'832'000);
constexpr auto kRgb24_720x480          = Rgb24( 720,  480,    333'333,   333'333,        333'333, 248'832'000,   248'832'000);
constexpr auto kRgb24_640x480          = Rgb24( 640,  480,    333'333,    80'000, 10'000'000'000,       7'200,   921'600'000);
constexpr auto kRgb24_492x576          = Rgb24( 492,  576,     40'000,    40'000,        400'000, 170'035'200, 1'700'352'000);
constexpr auto kRgb24_1280x200         = Rgb24(1280,  200,    285'714,    50'000, 10'000'000'000,       6'000, 1'228'800'000);
constexpr auto kRgb24_740x288          = Rgb24( 740,  288,     40'000,    40'000,        400'000, 127'872'000, 1'278'720'000);
constexpr auto kRgb24_720x288          = Rgb24( 720,  288,    400'000,   400'000,        400'000, 124'416'000,   124'416'000);
constexpr auto kRgb24_512x384          = Rgb24( 512,  384,    333'333,   166'666,      1'333'333,  35'389'440,   283'115'520);
constexpr auto kRgb24_1024x190         = Rgb24(1024,  190,    256'410,    64'102,        768'049,  60'796'010,   728'432'640);
constexpr auto kRgb24_720x240          = Rgb24( 720,  240,    333'333,   333'333,        333'333, 124'416'000,   124'416'000);
constexpr auto kRgb24_492x288          = Rgb24( 492,  288,     40'000,    40'000,        400'000,  85'017'600,   850'176'000);
constexpr auto kRgb24_352x288          = Rgb24( 352,  288,    400'000,   400'000,        400'000,  60'825'600,    60'825'600);
constexpr auto kRgb24_352x240          = Rgb24( 352,  240,    333'333,   333'333,        333'333,  60'825'600,    60'825'600);
constexpr auto kRgb24_320x240          = Rgb24( 320,  240,    285'714,    71'428, 10'000'000'000,       1'680,   258'048'000);
constexpr auto kRgb24_320x200          = Rgb24( 320,  200,    285'714,    71'428, 10'000'000'000,       1'400,   215'040'000);
constexpr auto kRgb24_256x192          = Rgb24( 256,  192,    256'410,    64'102,        768'049,  15'358'848,   184'025'088);

// The RGB32 records have limits of their own and are not the RGB24 ones with a wider pixel. This
// size starts at an interval of 1,250,000, or 8 frames per second, while its RGB24 counterpart
// goes down to 1,111,111, or 9, and the defaults differ as well.
constexpr auto kRgb32_2592x1944        = Rgb32(2592, 1944,  5'000'000, 1'250'000, 10'000'000'000,     159'408, 1'289'945'088);
constexpr auto kRgb32_2592x1458        = Rgb32(2592, 1458,  5'000'000,   666'666, 10'000'000'000,     119'556, 1'813'985'280);
constexpr auto kRgb32_2584x1454        = Rgb32(2584, 1454,  5'000'000,   666'666, 10'000'000'000,     119'228, 1'803'425'280);
constexpr auto kRgb32_2136x1602        = Rgb32(2136, 1602,  5'000'000,   666'666, 10'000'000'000,     108'936, 1'642'498'560);
constexpr auto kRgb32_2592x1320        = Rgb32(2592, 1320,  5'000'000,   666'666, 10'000'000'000,     108'240, 1'642'291'200);
// Bit rates are signed 32-bit values and have to stay at or below 2,147,483,647. At 21 frames per
// second this size needs 2,113,929,216; a 22nd frame would take it to 2,214,592,512, which no
// longer fits.
constexpr auto kRgb32_2048x1536        = Rgb32(2048, 1536,  5'988'023,   476'190,     20'000'000,  50'331'648, 2'113'929'216);
constexpr auto kRgb32_1920x1080        = Rgb32(1920, 1080,  2'000'000,   322'580, 10'000'000'000,      65'880, 2'057'011'200);
constexpr auto kRgb32_1600x1200        = Rgb32(1600, 1200,  2'000'000,   322'580, 10'000'000'000,      61'200, 1'904'640'000);
constexpr auto kRgb32_1440x1080        = Rgb32(1440, 1080,  2'000'000,   322'580, 10'000'000'000,      49'680, 1'542'758'400);
constexpr auto kRgb32_1280x1024        = Rgb32(1280, 1024,    666'666,   222'222, 10'000'000'000,      40'960, 1'887'436'800);
constexpr auto kRgb32_1296x972         = Rgb32(1296,  972,  1'333'333,   250'000, 10'000'000'000,      39'852, 1'612'431'360);
constexpr auto kRgb32_1280x960         = Rgb32(1280,  960,  1'333'333,   250'000, 10'000'000'000,      38'400, 1'572'864'000);
constexpr auto kRgb32_1280x720         = Rgb32(1280,  720,    666'666,   166'666, 10'000'000'000,      28'800, 1'769'472'000);
constexpr auto kRgb32_1024x768         = Rgb32(1024,  768,    500'000,   212'765,      1'996'007, 126'080'256, 1'182'793'728);
constexpr auto kRgb32_1280x480         = Rgb32(1280,  480,    666'666,   166'666, 10'000'000'000,      19'200, 1'179'648'000);
constexpr auto kRgb32_1024x510         = Rgb32(1024,  510,    666'666,   166'666,      1'333'333, 125'337'600, 1'002'700'800);
constexpr auto kRgb32_864x600          = Rgb32( 864,  600,    666'666,   166'666, 10'000'000'000,      16'200,   995'328'000);
constexpr auto kRgb32_800x600          = Rgb32( 800,  600,    400'000,   111'111, 10'000'000'000,      15'000, 1'382'400'000);
// Allows 150 frames per second where the RGB24 record of this size allows 200. With four bytes a
// pixel in place of three, both come to the same 2,045,952,000 bits per second.
constexpr auto kRgb32_740x576          = Rgb32( 740,  576,     66'666,    66'666,        400'000, 340'992'000, 2'045'952'000);
constexpr auto kRgb32_640x480          = Rgb32( 640,  480,    166'666,    80'000, 10'000'000'000,       9'600, 1'228'800'000);
// Among the records nearest to the 32-bit limit: 9,068,544 bits a frame at 236 frames per second
// is 2,140,176,384, and 237 would exceed it.
constexpr auto kRgb32_492x576          = Rgb32( 492,  576,     42'372,    42'372,        400'000, 226'713'600, 2'140'176'384);
constexpr auto kRgb32_1280x200         = Rgb32(1280,  200,    285'714,    50'000, 10'000'000'000,       8'000, 1'638'400'000);
constexpr auto kRgb32_740x288          = Rgb32( 740,  288,     40'000,    40'000,        400'000, 170'496'000, 1'704'960'000);
constexpr auto kRgb32_512x384          = Rgb32( 512,  384,    666'666,   166'666,      1'333'333,  47'185'920,   377'487'360);
constexpr auto kRgb32_1024x190         = Rgb32(1024,  190,    256'410,    64'102,        768'049,  81'061'410,   971'243'520);
constexpr auto kRgb32_492x288          = Rgb32( 492,  288,     40'000,    40'000,        400'000, 113'356'800, 1'133'568'000);
constexpr auto kRgb32_320x240          = Rgb32( 320,  240,    666'666,    71'428, 10'000'000'000,       2'400,   344'064'000);
constexpr auto kRgb32_320x200          = Rgb32( 320,  200,    666'666,    71'428, 10'000'000'000,       2'000,   286'720'000);
constexpr auto kRgb32_256x192          = Rgb32( 256,  192,    256'410,    64'102,        768'049,  20'478'528,   245'366'784);

constexpr auto kUyvy_1500x1124         = Uyvy(1500, 1124,  1'333'333,   666'666, 10'000'000'000,      26'976,   404'640'000);
constexpr auto kUyvy_1600x900          = Uyvy(1600,  900,  1'333'333,   666'666, 10'000'000'000,      22'500,   345'600'000);
constexpr auto kUyvy_1280x1024_Model18 = Uyvy(1280, 1024, 10'000'000,   666'666,     10'000'000,  20'971'520,   314'572'800);
constexpr auto kUyvy_1280x1024_Model14 = Uyvy(1280, 1024,    666'666,   500'000, 10'000'000'000,      20'480,   419'430'400);
constexpr auto kUyvy_1280x720          = Uyvy(1280,  720,    666'666,   500'000, 10'000'000'000,      14'400,   294'912'000);
// A single speed of 25 frames per second: 864 x 625 x 16 is 8,640,000 bits, times 25 is
// 216,000,000.
constexpr auto kUyvy_864x625           = Uyvy( 864,  625,    400'000,   400'000,        400'000, 216'000'000,   216'000'000);
constexpr auto kUyvy_800x600           = Uyvy( 800,  600,    333'333,   208'333,    100'000'000,     768'000,   368'640'000);
constexpr auto kUyvy_720x576           = Uyvy( 720,  576,    400'000,   400'000,        400'000, 165'888'000,   165'888'000);
constexpr auto kUyvy_720x480           = Uyvy( 720,  480,    333'333,   333'333,        333'333, 165'888'000,   165'888'000);
constexpr auto kUyvy_640x480_Model18   = Uyvy( 640,  480, 10'000'000,   166'666,     10'000'000,   4'915'200,   294'912'000);
constexpr auto kUyvy_640x480_Model14   = Uyvy( 640,  480,    333'333,   208'333, 10'000'000'000,       4'800,   235'929'600);
constexpr auto kUyvy_720x288           = Uyvy( 720,  288,    400'000,   400'000,        400'000,  82'944'000,    82'944'000);
constexpr auto kUyvy_720x240           = Uyvy( 720,  240,    333'333,   333'333,        333'333,  82'944'000,    82'944'000);
constexpr auto kUyvy_352x288           = Uyvy( 352,  288,    400'000,   400'000,        400'000,  40'550'400,    40'550'400);
constexpr auto kUyvy_352x240           = Uyvy( 352,  240,    333'333,   333'333,        333'333,  40'550'400,    40'550'400);
constexpr auto kUyvy_320x240           = Uyvy( 320,  240,    333'333,   208'333, 10'000'000'000,       1'200,    58'982'400);

constexpr auto kMjpg_1600x1200         = Mjpg(1600, 1200,    666'666,   666'666, 10'000'000'000,      45'600,   691'200'000);
constexpr auto kMjpg_1600x900          = Mjpg(1600,  900,    666'666,   666'666, 10'000'000'000,      34'200,   518'400'000);
constexpr auto kMjpg_1280x1024         = Mjpg(1280, 1024,    500'000,   500'000, 10'000'000'000,      30'720,   629'145'600);
constexpr auto kMjpg_1280x720          = Mjpg(1280,  720,  1'000'000,   500'000, 10'000'000'000,      21'600,   442'368'000);
constexpr auto kMjpg_800x600           = Mjpg( 800,  600,    333'333,   333'333, 10'000'000'000,      11'400,   345'600'000);
constexpr auto kMjpg_640x480           = Mjpg( 640,  480,    333'333,   333'333, 10'000'000'000,       7'200,   221'184'000);
constexpr auto kMjpg_320x240           = Mjpg( 320,  240,    333'333,   333'333, 10'000'000'000,       1'680,    55'296'000);
// clang-format on

// --- Format lists -----------------------------------------------------------

// The stream class takes the lists as pointers to writable formats but only
// reads them; the records themselves stay constant.
template <const KS_DATARANGE_VIDEO&... Ranges>
constexpr KSDATAFORMAT* const Formats[] = { const_cast<KSDATAFORMAT*>(&Ranges.DataRange)... };

// Windows version classes (GetOsClass) with lists of their own.
constexpr int kOsClassXp = 1;
// These values must match what GetOsClass returns. Classes 2 and 0 have no constant, since the
// selection below lets them fall through to the lists with Vista in their name.
constexpr int kOsClassWindows10 = 3;

// Takes the array by reference so that its length is deduced from the list itself and the count
// cannot drift from the entries. Only the address is kept, so the array has to outlive the result;
// the lists here are static.
template <std::size_t N> constexpr FormatList ListOf(KSDATAFORMAT* const (&formats)[N])
{
    return { formats, static_cast<ULONG>(N) };
}

// In list order; the index decides the rate group. A format named twice is
// only ever matched at its first place.
// clang-format off
constexpr auto& kFormatsModel1 = Formats<
    kUyvy_720x576, kUyvy_720x288, kUyvy_352x288, kUyvy_720x480, kUyvy_720x240, kUyvy_352x240, kUyvy_720x576,
    kRgb24_720x576, kRgb24_720x288, kRgb24_352x288, kRgb24_720x480, kRgb24_720x240, kRgb24_352x240, kRgb24_720x576>;

// With two halves, the RGB32 entries repeat the RGB24 sizes in the same order, so that position i
// of either half leads to rate group i. A size added to one half needs its partner at the same
// place in the other, and a group in the rate table.
constexpr auto& kFormatsModel2 = Formats<
    kRgb24_320x200, kRgb24_640x480,
    kRgb32_320x200, kRgb32_640x480>;

constexpr auto& kFormatsModels3And8 = Formats<
    kRgb24_640x480, kRgb24_320x240, kRgb24_1280x1024,
    kRgb32_640x480, kRgb32_320x240, kRgb32_1280x1024>;

constexpr auto& kFormatsModel4 = Formats<
    kRgb24_1600x1200, kRgb24_800x600,
    kRgb32_1600x1200, kRgb32_800x600>;

constexpr auto& kFormatsModels5And6 = Formats<
    kRgb24_2048x1536, kRgb24_1024x768, kRgb24_1024x510, kRgb24_512x384, kRgb24_1024x190, kRgb24_256x192,
    kRgb32_2048x1536, kRgb32_1024x768, kRgb32_1024x510, kRgb32_512x384, kRgb32_1024x190, kRgb32_256x192>;

constexpr auto& kFormatsModel7 = Formats<
    kRgb24_740x576, kRgb24_740x288,
    kRgb32_740x576, kRgb32_740x288>;

// Serves the XP and Windows 10 classes. It differs from the next list only in the two largest
// sizes of each half. Both lists have seven sizes per half because both are read against the same
// rate table, kRatesModel9.
constexpr auto& kFormatsModel9XpAnd10 = Formats<
    kRgb24_2136x1602, kRgb24_2592x1320, kRgb24_1280x960, kRgb24_1280x480, kRgb24_640x480, kRgb24_1280x200, kRgb24_320x200,
    kRgb32_2136x1602, kRgb32_2592x1320, kRgb32_1280x960, kRgb32_1280x480, kRgb32_640x480, kRgb32_1280x200, kRgb32_320x200>;

// Second place pairs 2584 x 1454 in RGB24 with 2592 x 1458 in RGB32. Halves are matched by
// position and not by size, so with two halves both use rate group 1.
constexpr auto& kFormatsModel9Vista = Formats<
    kRgb24_2592x1944, kRgb24_2584x1454, kRgb24_1280x960, kRgb24_1280x480, kRgb24_640x480, kRgb24_1280x200, kRgb24_320x200,
    kRgb32_2592x1944, kRgb32_2592x1458, kRgb32_1280x960, kRgb32_1280x480, kRgb32_640x480, kRgb32_1280x200, kRgb32_320x200>;

constexpr auto& kFormatsModel10 = Formats<
    kRgb24_1280x720, kRgb24_2592x1944, kRgb24_2584x1454, kRgb24_2136x1602, kRgb24_1920x1080, kRgb24_1296x972, kRgb24_864x600,
    kRgb32_1280x720, kRgb32_2592x1944, kRgb32_2584x1454, kRgb32_2136x1602, kRgb32_1920x1080, kRgb32_1296x972, kRgb32_864x600>;

constexpr auto& kFormatsModel13 = Formats<
    kRgb24_2048x1536, kRgb24_1600x1200, kRgb24_1280x1024, kRgb24_1024x768,
    kRgb24_800x600, kRgb24_640x480, kRgb24_1920x1080, kRgb24_1280x720,
    kRgb32_2048x1536, kRgb32_1600x1200, kRgb32_1280x1024, kRgb32_1024x768,
    kRgb32_800x600, kRgb32_640x480, kRgb32_1920x1080, kRgb32_1280x720>;

// Fifteen entries, seven UYVY and eight MJPG, the last one a repeat. Halving rounds 15 / 2 down to
// 7, which is just where MJPG begins, so index 7 (MJPG 800 x 600) maps to group 0 like UYVY 800 x
// 600. Index 13 maps to group 6, which pairs MJPG 1600 x 1200 with UYVY 1500 x 1124.
constexpr auto& kFormatsModel14 = Formats<
    kUyvy_800x600, kUyvy_320x240, kUyvy_640x480_Model14, kUyvy_1280x720,
    kUyvy_1280x1024_Model14, kUyvy_1600x900, kUyvy_1500x1124,
    kMjpg_800x600, kMjpg_320x240, kMjpg_640x480, kMjpg_1280x720,
    kMjpg_1280x1024, kMjpg_1600x900, kMjpg_1600x1200, kMjpg_800x600>;

// The three lists for this format set share kRatesModels15And22And23, which does not depend on the
// Windows version. Each must therefore keep ten sizes per half, with corresponding sizes at the
// same positions.
constexpr auto& kFormatsModels15And22And23Windows10 = Formats<
    kRgb24_2136x1602, kRgb24_2584x1454, kRgb24_2048x1536, kRgb24_1600x1200, kRgb24_1280x1024,
    kRgb24_1024x768, kRgb24_800x600, kRgb24_640x480, kRgb24_1920x1080, kRgb24_1280x720,
    kRgb32_2136x1602, kRgb32_2584x1454, kRgb32_2048x1536, kRgb32_1600x1200, kRgb32_1280x1024,
    kRgb32_1024x768, kRgb32_800x600, kRgb32_640x480, kRgb32_1920x1080, kRgb32_1280x720>;

constexpr auto& kFormatsModels15And22And23Xp = Formats<
    kRgb24_2592x1944, kRgb24_2584x1454, kRgb24_2048x1536, kRgb24_1600x1200, kRgb24_1280x1024,
    kRgb24_1024x768, kRgb24_800x600, kRgb24_640x480, kRgb24_1920x1080, kRgb24_1280x720,
    kRgb32_2592x1944, kRgb32_2584x1454, kRgb32_2048x1536, kRgb32_1600x1200, kRgb32_1280x1024,
    kRgb32_1024x768, kRgb32_800x600, kRgb32_640x480, kRgb32_1920x1080, kRgb32_1280x720>;

// Second place holds 1840 x 1840 in RGB24 and 2592 x 1458 in RGB32, where the two lists above have
// 2584 x 1454 in both. The rate group at that position stays the same for all of them.
constexpr auto& kFormatsModels15And22And23Vista = Formats<
    kRgb24_2592x1944, kRgb24_1840x1840, kRgb24_2048x1536, kRgb24_1600x1200, kRgb24_1280x1024,
    kRgb24_1024x768, kRgb24_800x600, kRgb24_640x480, kRgb24_1920x1080, kRgb24_1280x720,
    kRgb32_2592x1944, kRgb32_2592x1458, kRgb32_2048x1536, kRgb32_1600x1200, kRgb32_1280x1024,
    kRgb32_1024x768, kRgb32_800x600, kRgb32_640x480, kRgb32_1920x1080, kRgb32_1280x720>;

constexpr auto& kFormatsModel17 = Formats<
    kRgb24_492x576, kRgb24_492x288,
    kRgb32_492x576, kRgb32_492x288>;

// The halves here differ in pixel type, UYVY and then RGB24, but still name the two sizes in the
// same order.
constexpr auto& kFormatsModel18 = Formats<
    kUyvy_1280x1024_Model18, kUyvy_640x480_Model18, kRgb24_1280x1024, kRgb24_640x480>;

constexpr auto& kFormatsModel19 = Formats<
    kRgb24_3664x2748, kRgb24_916x2748>;

constexpr auto& kFormatsModel20 = Formats<
    kRgb24_1280x1024>;

// The RGB24 half has 3264 x 2448, which the RGB32 half lacks; that half has 2592 x 1458 instead.
// From second place the sizes are therefore out of step until 2048 x 1536: with two halves, index
// 11, RGB32 2592 x 1944, takes group 1, the one of RGB24 3264 x 2448.
constexpr auto& kFormatsModel21 = Formats<
    kRgb24_800x600, kRgb24_3264x2448, kRgb24_2592x1944, kRgb24_2048x1536, kRgb24_1600x1200,
    kRgb24_1280x1024, kRgb24_1024x768, kRgb24_640x480, kRgb24_1920x1080, kRgb24_1280x720,
    kRgb32_800x600, kRgb32_2592x1944, kRgb32_2592x1458, kRgb32_2048x1536, kRgb32_1600x1200,
    kRgb32_1280x1024, kRgb32_1024x768, kRgb32_640x480, kRgb32_1920x1080, kRgb32_1280x720>;

// One run of RGB24 sizes with no second pixel type. The last entry repeats the first, which leaves
// five distinct formats for the five groups of kRatesModel24.
constexpr auto& kFormatsModel24 = Formats<
    kRgb24_800x600, kRgb24_1280x960, kRgb24_1280x720,
    kRgb24_960x720, kRgb24_640x480, kRgb24_800x600>;

constexpr auto& kFormatsModel26 = Formats<
    kRgb24_320x200, kRgb24_640x480, kUyvy_864x625>;

// Each half closes with a repeat of its opening 640 x 480, so a half is seven entries long but has
// six distinct sizes. kRatesModel27 has six groups, which is enough because the repeat is matched
// at its first place.
constexpr auto& kFormatsModel27 = Formats<
    kRgb24_640x480, kRgb24_1920x1080, kRgb24_1440x1080, kRgb24_1280x960, kRgb24_1280x720, kRgb24_800x600, kRgb24_640x480,
    kRgb32_640x480, kRgb32_1920x1080, kRgb32_1440x1080, kRgb32_1280x960, kRgb32_1280x720, kRgb32_800x600, kRgb32_640x480>;
// clang-format on

// --- Rate steps -------------------------------------------------------------

template <std::size_t Entries> struct RateTable {
    // One more than the number of intervals in a group: 5 stands for four steps. Anything that
    // computes a position in the table has to subtract 1 first.
    USHORT stepsPerGroup;
    std::array<RateStep, Entries> steps;
};

// The frame intervals (100 ns) group after group, StepsPerGroup - 1 to a
// group, behind the empty entry 0. Every step uses alternate setting 0.
// Entries, when given, is a table length beyond the last group; the extra
// entries stay empty.
template <USHORT StepsPerGroup, std::size_t Entries = 0, std::size_t N>
constexpr auto Rates(const LONGLONG (&intervals)[N])
{
    // The lower bound is tested first, so a value of 1 fails the assertion without reaching a
    // remainder by zero. The second test rejects a list with a missing or surplus interval, which
    // would shift each later group.
    static_assert(StepsPerGroup >= 2 && N % (StepsPerGroup - 1) == 0, "whole groups only");
    // Without an explicit length the table is one longer than the intervals, for the empty entry
    // 0.
    constexpr std::size_t entries = Entries != 0 ? Entries : N + 1;
    static_assert(entries >= N + 1);
    RateTable<entries> table { StepsPerGroup, {} };
    // The shift by one keeps entry 0 free, so that index 0 can mean that no step is chosen. Group
    // g then takes up entries g * (StepsPerGroup - 1) + 1 to (g + 1) * (StepsPerGroup - 1).
    for (std::size_t i = 0; i < N; ++i)
        table.steps[i + 1] = RateStep { 0, intervals[i] };
    return table;
}

// The result points into the table that was passed in, so it may only be given tables of static
// lifetime, as the ones below are. Its count includes the empty entry 0 and any empty entries at
// the end.
template <std::size_t Entries> constexpr RateStepTable TableOf(const RateTable<Entries>& table)
{
    return { table.steps.data(), static_cast<USHORT>(Entries), table.stepsPerGroup };
}

// clang-format off
constexpr auto kRatesModel21 = Rates<5>({
     2'490'039,  1'245'019,    622'820,    310'945,
    24'213'075, 12'121'212,  6'060'606,  3'030'303,
    16'000'000,  8'888'888,  4'000'000,  2'000'000,
     8'333'333,  4'166'666,  2'087'682,  1'044'932,
     4'694'835,  2'347'417,  1'172'332,    587'130,
     3'558'718,  1'779'359,    888'888,    444'444,
     2'506'265,  1'253'132,    626'566,    313'283,
     1'739'130,    869'565,    432'900,    216'403,
     6'666'666,  3'333'333,  1'666'666,    763'358,
     2'512'562,  1'256'281,    628'140,    314'070
});

// An example of the layout: 1440 x 1080 is at index 2 of its list, so its steps are entries 2 * 4
// + 1 = 9 to 12, from 1,876,172 down to 613,873. The last of these is also the default interval of
// the RGB24 record.
constexpr auto kRatesModel27 = Rates<5>({
      813'008,   375'939,   240'963,   192'307,
    2'433'090, 1'451'378, 1'059'322,   813'008,
    1'876'172, 1'118'568,   816'326,   613'873,
    1'686'340,   970'873,   698'812,   534'759,
    1'470'588,   778'210,   535'905,   404'040,
    1'000'000,   500'000,   333'333,   250'000
});

// Read with both lists of model 9, so a group stands for a position and not for one size: group 0
// serves 2136 x 1602 or 2592 x 1944, depending on the Windows version.
constexpr auto kRatesModel9 = Rates<5>({
    14'925'373, 10'000'000,  5'000'000,  2'500'000,
    14'925'373, 10'000'000,  5'000'000,  2'500'000,
     4'000'000,  2'666'666,  1'333'333,    666'666,
     2'000'000,  1'333'333,    666'666,    333'333,
     2'000'000,  1'333'333,    666'666,    333'333,
       856'164,    571'102,    333'333,    142'857,
       856'164,    571'102,    333'333,    142'857
});

constexpr auto kRatesModel10 = Rates<5>({
     3'478'260,  1'739'130,    869'565,    434'782,
    10'660'980,  5'333'333,  2'666'666,  1'333'333,
    10'660'980,  5'333'333,  2'666'666,  1'333'333,
    10'660'980,  5'333'333,  2'666'666,  1'333'333,
     8'000'000,  4'000'000,  2'000'000,  1'000'000,
     3'478'260,  1'739'130,    869'565,    434'782,
     2'666'666,  1'333'333,    666'666,    333'333
});

// Six groups for the six sizes in each half. Group 4, entries 17 to 20, belongs to 1024 x 190,
// whose default interval of 256,410 is its third step.
constexpr auto kRatesModels5And6 = Rates<5>({
    5'988'023, 4'504'504, 2'994'011, 1'497'005,
    1'996'805, 1'497'005, 1'000'000,   500'000,
    1'333'333, 1'000'000,   666'666,   333'333,
    1'333'333, 1'000'000,   666'666,   333'333,
      768'285,   384'615,   256'410,   128'205,
      768'285,   384'615,   256'410,   128'205
});

// Nine entries long; the last two belong to no group of the model's
// four formats.
constexpr auto kRatesModel4 = Rates<4, 9>({
    8'000'000, 4'000'000, 2'000'000,
    1'000'000, 2'000'000, 1'000'000
});

constexpr auto kRatesModels3And8And18 = Rates<4>({
      666'666,   333'333,   166'666,
      666'666,   333'333,   166'666,
    2'659'574, 1'333'333,   666'666,
    2'659'574, 1'333'333,   666'666
});

constexpr auto kRatesModel2 = Rates<3>({
    333'333, 666'666,
    333'333, 666'666
});

// The first three groups run at 25 frames per second and the last three at 30, in step with the
// sizes of model 1: 576 and 288 lines first, then 480 and 240. The three formats of model 26 stay
// within the first three groups. Both steps of a group are equal, so the choice between them does
// not alter the speed.
constexpr auto kRatesModels1And26 = Rates<3>({
    400'000, 400'000,
    400'000, 400'000,
    400'000, 400'000,
    333'333, 333'333,
    333'333, 333'333,
    333'333, 333'333
});

// The groups are identical and there are four of them, as many as either model has formats, so the
// speeds are the same whichever group an index leads to.
constexpr auto kRatesModels7And17 = Rates<3>({
    400'000, 100'000,
    400'000, 100'000,
    400'000, 100'000,
    400'000, 100'000
});

// Intervals need not shrink from group to group. Group 6 goes back up to 4,444,444 because the
// list puts 1920 x 1080 after 640 x 480; only the position in the list counts.
constexpr auto kRatesModel13 = Rates<5>({
    6'666'666, 3'333'333, 1'666'666,   833'333,
    4'000'000, 2'000'000, 1'000'000,   500'000,
    2'962'962, 1'481'481,   740'740,   370'370,
    1'860'465,   930'232,   465'116,   232'558,
    1'230'769,   615'384,   307'692,   153'846,
      860'215,   430'107,   215'053,   107'526,
    4'444'444, 2'222'222, 1'111'111,   555'555,
    2'051'282, 1'025'641,   512'820,   256'410
});

constexpr auto kRatesModels15And22And23 = Rates<5>({
    7'490'636, 3'745'318, 1'872'659,   936'329,
    7'262'164, 3'629'764, 1'814'882,   907'770,
    6'531'678, 3'278'688, 1'632'653,   816'326,
    4'344'048, 2'171'552, 1'085'776,   542'888,
    3'181'673, 1'590'583,   795'228,   397'614,
    2'900'232, 1'449'905,   724'900,   362'450,
    2'043'735, 1'021'763,   510'855,   255'427,
    2'500'000, 1'250'000,   625'000,   312'500,
    4'444'444, 2'222'222, 1'111'111,   555'555,
    2'931'691, 1'465'845,   732'869,   366'434
});

constexpr auto kRatesModel19 = Rates<5>({
    11'428'571,  5'714'285,  2'857'142,  1'428'571,
    11'428'571,  5'714'285,  2'857'142,  1'428'571,
     3'809'523,  1'904'761,    952'380,    476'190,
     2'580'645,  1'290'322,    645'161,    322'580,
     1'904'761,    952'380,    476'190,    238'095,
     1'702'127,    851'063,    425'531,    212'765,
     1'230'769,    615'384,    307'692,    153'846,
     1'509'433,    754'716,    377'358,    188'679,
     2'580'645,  1'290'322,    645'161,    322'580,
     1'739'130,    869'565,    434'782,    217'391
});

// Seven groups, one for each UYVY size, which the MJPG entries use as well.
constexpr auto kRatesModel14 = Rates<5>({
    1'333'333, 1'000'000,   666'666,   333'333,
    1'333'333, 1'000'000,   666'666,   333'333,
    1'333'333, 1'000'000,   666'666,   333'333,
    2'000'000, 1'333'333, 1'000'000,   666'666,
    2'000'000, 1'333'333, 1'000'000,   666'666,
    2'000'000, 1'333'333, 1'000'000,   666'666,
    2'000'000, 1'333'333, 1'000'000,   666'666
});

// Six steps to a group, where the other tables have two to four. Code that walks a group has to
// take the width from stepsPerGroup and not assume a fixed one.
constexpr auto kRatesModel24 = Rates<7>({
    1'000'000,   751'879,   625'000,   500'000,   312'500,   250'000,
    1'600'000, 1'200'480, 1'000'000,   800'000,   500'000,   400'000,
    1'250'000,   937'470,   781'250,   625'000,   390'625,   312'500,
    1'142'857,   857'118,   714'285,   571'428,   357'142,   285'714,
      800'000,   599'988,   500'000,   400'000,   250'000,   200'000
});

constexpr auto kRatesModel20 = Rates<5>({
    1'333'333, 1'000'000,   666'666,   333'333,
    1'333'333, 1'000'000,   666'666,   333'333
});
// clang-format on

// --- Stream descriptions ----------------------------------------------------

// Both answered by the class library, not by the driver.
constexpr KSPROPERTY_ITEM kConnectionProperties[] = {
    zelcam::ks::PropertyItem(
        KSPROPERTY_CONNECTION_ALLOCATORFRAMING, true, false, sizeof(KSPROPERTY), sizeof(KSALLOCATOR_FRAMING)),
};

// The request and the reply are both sized by the full structure, because it begins with the
// KSPROPERTY header and carries the counters behind it. The connection property above pairs a bare
// header with a separate reply type.
constexpr KSPROPERTY_ITEM kDroppedFramesProperties[] = {
    zelcam::ks::PropertyItem(KSPROPERTY_DROPPEDFRAMES_CURRENT, true, false, sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S),
        sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S)),
};

// Both pins refer to this one array, so a property added here appears on the capture and the still
// pin alike.
constexpr KSPROPERTY_SET kStreamPropertySets[] = {
    zelcam::ks::PropertySet(KSPROPSETID_Connection, kConnectionProperties),
    zelcam::ks::PropertySet(PROPSETID_VIDCAP_DROPPEDFRAMES, kDroppedFramesProperties),
};

// The format list is left empty; detection fills in the model's.
constexpr HW_STREAM_INFORMATION PinTemplate(const GUID* pinName)
{
    HW_STREAM_INFORMATION info {};
    // Each pin can be open only once at a time.
    info.NumberOfPossibleInstances = 1;
    info.DataFlow = KSPIN_DATAFLOW_OUT;
    info.DataAccessible = TRUE;
    // Count and pointer belong together and have to be filled in as a pair. Until then the pin
    // offers no format at all.
    info.NumberOfFormatArrayEntries = 0;
    info.StreamFormatsArray = nullptr;
    info.NumStreamPropArrayEntries = static_cast<ULONG>(std::size(kStreamPropertySets));
    info.StreamPropertiesArray = kStreamPropertySets;
    info.NumStreamEventArrayEntries = 0;
    info.StreamEventsArray = nullptr;
    // Category and name use the same GUID. Only the pointer is stored, so the GUID must have
    // static lifetime.
    info.Category = pinName;
    info.Name = pinName;
    info.MediumsCount = 0;
    info.Mediums = nullptr;
    info.BridgeStream = FALSE;
    return info;
}

} // namespace

// Constant, so the format list of a detected model has to go into a copy of the template and not
// into the template itself.
const HW_STREAM_INFORMATION kCapturePinTemplate = PinTemplate(&PINNAME_VIDEO_CAPTURE);
const HW_STREAM_INFORMATION kStillPinTemplate = PinTemplate(&PINNAME_VIDEO_STILL);

// Selects by the format set of the model, so models with the same set share a list. The Windows
// class matters for two of the sets only. The switch has no default label, which lets a compiler
// warn when a new set is added without a case.
FormatList FormatListFor(int model, int osClass)
{
    using models::FormatSet;
    switch (models::FactsOf(model).formats) {
    case FormatSet::VideoDecoder:
        return ListOf(kFormatsModel1);
    case FormatSet::Ov7620:
        return ListOf(kFormatsModel2);
    case FormatSet::Ov9630:
        return ListOf(kFormatsModels3And8);
    case FormatSet::Ov2610:
        return ListOf(kFormatsModel4);
    case FormatSet::Ov3610:
        return ListOf(kFormatsModels5And6);
    case FormatSet::AnalogFrontEnd:
        return ListOf(kFormatsModel7);
    case FormatSet::Ov5610:
        // Classes 2 and 0 take the second branch, so an unrecognised Windows version is treated
        // like Vista to 8.1.
        return osClass == kOsClassXp || osClass == kOsClassWindows10 ? ListOf(kFormatsModel9XpAnd10)
                                                                     : ListOf(kFormatsModel9Vista);
    case FormatSet::Ov5620:
        return ListOf(kFormatsModel10);
    case FormatSet::Mt9t001:
        return ListOf(kFormatsModel13);
    case FormatSet::Mt9d111:
        return ListOf(kFormatsModel14);
    case FormatSet::Mt9p031:
        // Three-way choice: Windows 10 and XP have separate lists here, unlike the set above where
        // they share one, and anything else falls to the last return.
        if (osClass == kOsClassWindows10)
            return ListOf(kFormatsModels15And22And23Windows10);
        if (osClass == kOsClassXp)
            return ListOf(kFormatsModels15And22And23Xp);
        return ListOf(kFormatsModels15And22And23Vista);
    case FormatSet::AnalogFrontEnd17:
        return ListOf(kFormatsModel17);
    case FormatSet::Po3130:
        return ListOf(kFormatsModel18);
    case FormatSet::Mt9j001:
        return ListOf(kFormatsModel19);
    case FormatSet::Mt9v125:
        return ListOf(kFormatsModel20);
    case FormatSet::Ov8810:
        return ListOf(kFormatsModel21);
    case FormatSet::Mt9m033:
        return ListOf(kFormatsModel24);
    case FormatSet::Tvp5146:
        return ListOf(kFormatsModel26);
    case FormatSet::Ov2710:
        return ListOf(kFormatsModel27);
    case FormatSet::None:
        break;
    }
    // A model without a format set gets a null list with count 0, so the count has to be looked at
    // before the pointer is used.
    return { nullptr, 0 };
}

// Takes no Windows class, which is why lists that vary by version must keep the same positions.
// Some format sets share a table, so a change to its intervals reaches more than one kind of
// camera.
RateStepTable RateStepTableFor(int model)
{
    using models::FormatSet;
    switch (models::FactsOf(model).formats) {
    case FormatSet::VideoDecoder:
    case FormatSet::Tvp5146:
        return TableOf(kRatesModels1And26);
    case FormatSet::Ov7620:
        return TableOf(kRatesModel2);
    case FormatSet::Ov9630:
    case FormatSet::Po3130:
        return TableOf(kRatesModels3And8And18);
    case FormatSet::Ov2610:
        return TableOf(kRatesModel4);
    case FormatSet::Ov3610:
        return TableOf(kRatesModels5And6);
    case FormatSet::AnalogFrontEnd:
    case FormatSet::AnalogFrontEnd17:
        return TableOf(kRatesModels7And17);
    case FormatSet::Ov5610:
        return TableOf(kRatesModel9);
    case FormatSet::Ov5620:
        return TableOf(kRatesModel10);
    case FormatSet::Mt9t001:
        return TableOf(kRatesModel13);
    case FormatSet::Mt9d111:
        return TableOf(kRatesModel14);
    case FormatSet::Mt9p031:
        return TableOf(kRatesModels15And22And23);
    case FormatSet::Mt9j001:
        return TableOf(kRatesModel19);
    case FormatSet::Mt9v125:
        return TableOf(kRatesModel20);
    case FormatSet::Ov8810:
        return TableOf(kRatesModel21);
    case FormatSet::Mt9m033:
        return TableOf(kRatesModel24);
    case FormatSet::Ov2710:
        return TableOf(kRatesModel27);
    case FormatSet::None:
        break;
    }
    // No table: null pointer, no entries and no steps per group. A group width of stepsPerGroup -
    // 1 would be meaningless here, so the case has to be caught before any position is computed.
    return { nullptr, 0, 0 };
}

// Maps a position in a format list to a rate group. With one half the index is the group. With
// two, the second half is folded onto the first: in a list of 14, index 9 becomes 9 - 7 = 2, the
// same group as index 2. The index must be below count.
ULONG RateGroupOfFormat(ULONG listIndex, ULONG count, USHORT formatHalves)
{
    // Zero is taken as one half, which also keeps the division below from failing.
    if (formatHalves == 0)
        formatHalves = 1;
    // The amount subtracted is always count / 2, so the result is a proper fold for one or two
    // halves only. For an odd count the division rounds down and the second half is the longer
    // one: with 15 entries, index 6 stays 6 and index 7 becomes 0.
    return listIndex < count / formatHalves ? listIndex : listIndex - count / 2;
}

// Searches entries first to last, both included, from the end backwards and stops at the first
// interval that is not shorter than the one asked for. In a group that runs from longest to
// shortest, this is the fastest step that does not exceed the requested speed. With 813,008,
// 375,939, 240,963 and 192,307 in entries 1 to 4, a request for 333,333 passes over 4 and 3 and
// returns 2.
LONG RateStepFor(const RateStep* steps, LONG first, LONG last, LONGLONG interval)
{
    // Drops the lowest four bits, so intervals are compared in units of 16 and small rounding
    // differences do not count. A request for 333,334 still matches a step of 333,333, since both
    // become 333,328; one for 333,344 does not.
    constexpr LONGLONG kIntervalMask = 0x0FFFFFFFFFFFFFF0LL;
    LONG index = last;
    // The bound is tested before the entry is read, so nothing in front of first is touched.
    while (index >= first && (steps[index].FrameInterval & kIntervalMask) < (interval & kIntervalMask))
        --index;
    // If even the longest interval is too short, the result is first - 1. For the first group that
    // is the empty entry 0, but for a later one it is the last step of the group before, so a
    // caller has to compare the result with first.
    return index;
}
