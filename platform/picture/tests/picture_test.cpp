// BMP files built here byte by byte, as other programs write them, and JPEG
// files through libjpeg directly; damaged files of both kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <jpeglib.h>

#include "platform/picture/picture.h"

using namespace zelcam::picture;

namespace {

// Low byte first, as BMP stores its numbers. It shares no code with the encoder's put32, so a
// wrong byte order there shows up as a mismatch.
void le32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>(v >> (8 * i));
}
void le16(std::string& b, uint16_t v)
{
    b += static_cast<char>(v);
    b += static_cast<char>(v >> 8);
}

// A BMP file with the given header fields and pixel rows (already padded).
std::string bmpFile(int32_t width, int32_t height, uint16_t bits, const std::string& palette, const std::string& rows,
    uint32_t colours = 0, uint32_t compression = 0)
{
    // 54 is the two headers together, 14 + 40 bytes, and the palette sits between them and the
    // rows. With a six-entry palette of 24 bytes the points start at 78.
    std::string b = "BM";
    le32(b, static_cast<uint32_t>(54 + palette.size() + rows.size()));
    le32(b, 0);
    le32(b, static_cast<uint32_t>(54 + palette.size()));
    le32(b, 40);
    le32(b, static_cast<uint32_t>(width));
    le32(b, static_cast<uint32_t>(height));
    le16(b, 1);
    le16(b, bits);
    le32(b, compression);
    le32(b, static_cast<uint32_t>(rows.size()));
    // These two fields are the resolution, bytes 38 to 45 of the file. The encoder writes zeros
    // there, so tests that compare its output blank them first.
    le32(b, 2835);
    le32(b, 2835);
    le32(b, colours);
    le32(b, 0);
    return b + palette + rows;
}

// A 3 x 2 picture: top row red, green, blue; bottom row white, black, grey.
Picture sample()
{
    Picture p(3, 2);
    // Blue comes first in each group of three, so 0, 0, 255 is red.
    const uint8_t bgr[] = { 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128 };
    std::copy(std::begin(bgr), std::end(bgr), p.bgr.begin());
    return p;
}

// Blue grows from left to right and green from top to bottom, so a swapped axis or channel changes
// the picture. Both sides must be at least 2, since the divisors are width - 1 and height - 1. A
// width of 5 gives blue values 0, 63, 127, 191 and 255.
Picture gradient(int width, int height)
{
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* point = p.row(y) + x * 3;
            point[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            point[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            point[2] = static_cast<uint8_t>(128);
        }
    }
    return p;
}

// A grey JPEG written with libjpeg itself, without our encoder.
std::string greyJpeg(int width, int height)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer with size zero makes libjpeg allocate the output itself; it belongs to the
    // caller, hence the copy into bytes and the free() at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(width);
    // Each row has one brightness, eight times its number. Heights up to 32 stay within a byte, as
    // 31 * 8 is 248.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<uint8_t>(info.next_scanline * 8);
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

} // namespace

// Both files hold the same picture: height 2 stores the bottom row first, height -2 the top row.
// The top row is padded with 0xAA instead of zeros, so padding taken for colour would show.
TEST(BmpTest, Reads24BitRowsBottomUpAndTopDownPastTheirPadding)
{
    // Rows of 9 bytes padded to 12.
    const std::string top = std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9) + std::string("\xAA\xAA\xAA", 3);
    const std::string bottom = std::string("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80", 9) + std::string(3, '\0');
    Picture picture;
    std::string error;
    ASSERT_TRUE(decodeBmp(bmpFile(3, 2, 24, "", bottom + top), picture, error)) << error;
    EXPECT_EQ(picture, sample());
    ASSERT_TRUE(decodeBmp(bmpFile(3, -2, 24, "", top + bottom), picture, error)) << error;
    EXPECT_EQ(picture, sample());
}

TEST(BmpTest, ReadsEightBitPointsThroughThePalette)
{
    // Palette: 0 red, 1 green, 2 blue, 3 white, 4 black, 5 grey (B, G, R, 0).
    const std::string palette("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00\x00\x00\x00\x00\x80\x80\x80\x00", 24);
    // The stored order is bottom row first: white, black, grey, then red, green, blue, each row
    // with one padding byte. The explicit lengths keep the zero bytes, at which a plain literal
    // would end.
    const std::string rows = std::string("\x03\x04\x05\x00", 4) + std::string("\x00\x01\x02\x00", 4);
    Picture picture;
    std::string error;
    ASSERT_TRUE(decodeBmp(bmpFile(3, 2, 8, palette, rows, 6), picture, error)) << error;
    EXPECT_EQ(picture, sample());
    // An index past the palette is damage, not a colour.
    const std::string bad = std::string("\x03\x04\x06\x00", 4) + std::string("\x00\x01\x02\x00", 4);
    // With six colours the highest valid index is 5, so 6 is the first that must fail.
    EXPECT_FALSE(decodeBmp(bmpFile(3, 2, 8, palette, bad, 6), picture, error));
    EXPECT_NE(error.find("colour 6"), std::string::npos) << error;
}

TEST(BmpTest, WritesWhatItReadsAndWhatOthersRead)
{
    // The output is compared byte by byte with a file put together by hand, because a round trip
    // alone would miss a mistake that encoder and decoder share.
    const std::string bytes = encodeBmp(sample());
    const std::string top = std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9) + std::string(3, '\0');
    const std::string bottom = std::string("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80", 9) + std::string(3, '\0');
    std::string expected = bmpFile(3, 2, 24, "", bottom + top);
    // Ours names no resolution.
    expected.replace(38, 8, std::string(8, '\0'));
    EXPECT_EQ(bytes, expected);
    Picture back;
    std::string error;
    // A row of 37 points takes 111 bytes and is padded to 112, a different padding from the
    // 3-point sample.
    ASSERT_TRUE(decodeBmp(encodeBmp(gradient(37, 11)), back, error)) << error;
    EXPECT_EQ(back, gradient(37, 11));
}

TEST(BmpTest, WritesEightBitPicturesWithTheirPalette)
{
    // 3 x 2 of a four-entry palette: rows are padded to four bytes, bottom row first.
    IndexedPicture p(3, 2);
    // The top row is 0, 1, 2 and the bottom row 3, 3, 0, so the file must begin its rows with 3,
    // 3, 0 and a padding byte.
    p.index = { 0, 1, 2, 3, 3, 0 };
    p.palette = { 0, 0, 0, 10, 20, 30, 40, 50, 60, 255, 255, 255 };
    const std::string palette = std::string("\x00\x00\x00\x00\x0A\x14\x1E\x00\x28\x32\x3C\x00\xFF\xFF\xFF\x00", 16);
    const std::string rows = std::string("\x03\x03\x00\x00\x00\x01\x02\x00", 8);
    std::string expected = bmpFile(3, 2, 8, palette, rows, 4);
    expected.replace(38, 8, std::string(8, '\0'));
    EXPECT_EQ(encodeBmp(p), expected);
    // The packed bitmap is the same file without its first 14 bytes.
    EXPECT_EQ(encodeDib(p), expected.substr(14));
    EXPECT_EQ(encodeDib(sample()), encodeBmp(sample()).substr(14));

    Picture back;
    std::string error;
    // Reading back expands the indices to 24-bit points, so byte c of point x, y is at (y * 3 + x)
    // * 3 + c.
    ASSERT_TRUE(decodeBmp(encodeBmp(p), back, error)) << error;
    EXPECT_EQ(back.bgr[3 * 3 + 0], 255); // bottom left is entry 3
    EXPECT_EQ(back.bgr[1 * 3 + 2], 30);  // top middle is entry 1: red 30
}

TEST(BmpTest, DamagedAndUnsupportedFilesGiveAnErrorText)
{
    const std::string good = encodeBmp(gradient(5, 4));
    // Each file must get past the checks that come before the one it aims at. 65536 x 512 is
    // exactly 2^25 points, which the size limit still allows, so it fails later for want of rows.
    // In the last case a colour count of zero means 256 entries, or 1024 bytes, and only 16 are
    // there.
    const struct {
        std::string bytes;
        const char* says;
    } cases[] = {
        { "", "too short" },
        { good.substr(0, 53), "too short" },
        { good.substr(0, good.size() - 1), "truncated" },
        { "XM" + good.substr(2), "not a BMP" },
        { bmpFile(0, 4, 24, "", std::string(48, 0)), "size of 0 x 4" },
        { bmpFile(-5, 4, 24, "", std::string(48, 0)), "size of -5 x 4" },
        { bmpFile(5, 0, 24, "", ""), "size of 5 x 0" },
        { bmpFile(5, INT32_MIN, 24, "", ""), "size of" },
        { bmpFile(100000, 100000, 24, "", ""), "too large" },
        { bmpFile(2147483647, 1, 24, "", ""), "too large" },
        { bmpFile(65536, 512, 24, "", std::string(64, 0)), "truncated" },
        { bmpFile(4, 4, 32, "", std::string(64, 0)), "32 bits" },
        { bmpFile(4, 4, 24, "", std::string(64, 0), 0, 1), "compressed" },
        { bmpFile(4, 4, 8, std::string(16, 0), std::string(16, 0), 300), "300 palette" },
        { bmpFile(4, 4, 8, std::string(16, 0), "", 0), "palette" },
    };
    for (const auto& c : cases) {
        Picture picture;
        std::string error;
        EXPECT_FALSE(decodeBmp(c.bytes, picture, error)) << c.says;
        // The text shows which check refused the file; a bare false could come from an earlier
        // one.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(JpegTest, RoundTripKeepsThePictureCloseAndGreyFilesReadAsColour)
{
    const Picture original = gradient(64, 48);
    std::string bytes;
    std::string error;
    ASSERT_TRUE(encodeJpeg(original, 95, bytes, error)) << error;
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    Picture back;
    ASSERT_TRUE(decodeJpeg(bytes, back, error)) << error;
    // The sizes are settled first, because the loop below uses an index from back to read
    // original.
    ASSERT_EQ(back.width, 64);
    ASSERT_EQ(back.height, 48);
    int worst = 0;
    for (size_t i = 0; i < back.bgr.size(); ++i)
        worst = std::max(worst, std::abs(int(back.bgr[i]) - int(original.bgr[i])));
    // JPEG loses detail, so the largest difference in any single channel byte is bounded instead
    // of asking for equality.
    EXPECT_LE(worst, 12);

    std::string small;
    ASSERT_TRUE(encodeJpeg(original, 5, small, error));
    EXPECT_LT(small.size(), bytes.size()); // quality reaches the encoder

    // The file has one component, yet decoding asks for blue, green and red, so all three must
    // come out equal. The rows run from 0 to 120 in steps of 8.
    ASSERT_TRUE(decodeJpeg(greyJpeg(16, 16), back, error)) << error;
    ASSERT_EQ(back.width, 16);
    for (int y = 0; y < 16; ++y) {
        const uint8_t* row = back.row(y);
        EXPECT_NEAR(row[0], y * 8, 2);
        EXPECT_EQ(row[0], row[1]);
        EXPECT_EQ(row[1], row[2]);
    }
}

TEST(JpegTest, DamagedFilesGiveAnErrorTextNeverAnExit)
{
    std::string bytes;
    std::string error;
    ASSERT_TRUE(encodeJpeg(gradient(64, 48), 90, bytes, error));
    // A restart marker where the stream has none.
    std::string corrupt = bytes;
    corrupt.insert(bytes.size() / 2, "\xFF\xD3");
    // Nothing at all, the opening two bytes alone, files cut at half and at 200 bytes, a stray
    // marker, junk after a proper start, and no JPEG at all. The cut files matter because libjpeg
    // only warns when data runs out; emitMessage makes that a failure.
    const std::string cases[] = { "", "\xFF\xD8", bytes.substr(0, bytes.size() / 2), bytes.substr(0, 200), corrupt,
        "\xFF\xD8\xFF\xE0garbage", std::string(bytes.size(), 'x') };
    for (const auto& c : cases) {
        // A fresh picture for each case, so that finding it empty shows that the failed decode
        // stored nothing.
        Picture picture;
        EXPECT_FALSE(decodeJpeg(c, picture, error)) << c.size();
        EXPECT_NE(error.find("JPEG"), std::string::npos);
        EXPECT_TRUE(picture.bgr.empty());
    }
    // A default picture is 0 x 0 and is refused by the size check before libjpeg is set up.
    Picture empty;
    EXPECT_FALSE(encodeJpeg(empty, 90, bytes, error));
}

TEST(PictureFileTest, FilesAreToldApartByTheirFirstBytes)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array, and
    // dir can be made from it only afterwards.
    char pattern[] = "/tmp/zelcam-picture-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::string error;
    const Picture p = gradient(20, 10);
    ASSERT_TRUE(writeBmp(dir / "frame.bmp", p, error)) << error;
    ASSERT_TRUE(writeJpeg(dir / "frame.jpg", p, 90, error)) << error;
    // Named like a BMP but holding plain text, so a choice by extension would give a different
    // error path. The temporary stream closes at the end of the statement, before the file is
    // read.
    std::ofstream(dir / "text.bmp") << "hello";
    Picture back;
    ASSERT_TRUE(readPicture(dir / "frame.bmp", back, error)) << error;
    EXPECT_EQ(back, p);
    ASSERT_TRUE(readPicture(dir / "frame.jpg", back, error)) << error;
    // Only the width is compared here, since the points do not survive JPEG exactly.
    EXPECT_EQ(back.width, 20);
    EXPECT_FALSE(readPicture(dir / "text.bmp", back, error));
    EXPECT_NE(error.find("text.bmp"), std::string::npos) << error;
    EXPECT_FALSE(readPicture(dir / "missing.jpg", back, error));
    std::filesystem::remove_all(dir);
}
