// JPEG through libjpeg. The library reports errors by calling a function
// that must not return; ours jumps back to the call with the message, so a
// damaged file ends in an error text, never in exit(). Its warnings (data
// cut short, corrupt data) count as errors too: a picture half grey is no
// picture the programs should measure.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "platform/picture/picture.h"

namespace zelcam::picture {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void emitMessage(j_common_ptr info, int level)
{
    if (level < 0) // a warning
        errorExit(info);
}

void outputMessage(j_common_ptr) { }

void setUp(ErrorManager& manager)
{
    jpeg_std_error(&manager.base);
    manager.base.error_exit = errorExit;
    manager.base.emit_message = emitMessage;
    manager.base.output_message = outputMessage;
    manager.message[0] = '\0';
}

// The decoder state lives outside the function that calls setjmp, so
// nothing it needs after a jump is a local changed in between.
struct Decoder {
    ErrorManager errors;
    jpeg_decompress_struct info {};
    Picture picture;
};

bool decodeInto(Decoder& d, std::string_view bytes)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    if (int64_t(d.info.image_width) * d.info.image_height > kMaxPoints) {
        std::snprintf(d.errors.message, sizeof(d.errors.message), "the JPEG picture is too large");
        return false;
    }
    d.info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    d.picture = Picture(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = d.picture.row(static_cast<int>(d.info.output_scanline));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

struct Encoder {
    ErrorManager errors;
    jpeg_compress_struct info {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool encodeInto(Encoder& e, const Picture& picture, int quality)
{
    if (setjmp(e.errors.jump))
        return false;
    jpeg_create_compress(&e.info);
    jpeg_mem_dest(&e.info, &e.buffer, &e.size);
    e.info.image_width = static_cast<JDIMENSION>(picture.width);
    e.info.image_height = static_cast<JDIMENSION>(picture.height);
    e.info.input_components = 3;
    e.info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, quality, TRUE);
    jpeg_start_compress(&e.info, TRUE);
    while (e.info.next_scanline < e.info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(picture.row(static_cast<int>(e.info.next_scanline)));
        jpeg_write_scanlines(&e.info, &row, 1);
    }
    jpeg_finish_compress(&e.info);
    return true;
}

} // namespace

bool decodeJpeg(std::string_view bytes, Picture& picture, std::string& error)
{
    auto d = std::make_unique<Decoder>();
    setUp(d->errors);
    d->info.err = &d->errors.base;
    const bool ok = decodeInto(*d, bytes);
    jpeg_destroy_decompress(&d->info);
    if (!ok) {
        error = std::string("the JPEG file cannot be read: ") + d->errors.message;
        return false;
    }
    picture = std::move(d->picture);
    return true;
}

bool encodeJpeg(const Picture& picture, int quality, std::string& bytes, std::string& error)
{
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 65500 || picture.height > 65500) {
        error = "a JPEG picture cannot be " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
        return false;
    }
    auto e = std::make_unique<Encoder>();
    setUp(e->errors);
    e->info.err = &e->errors.base;
    const bool ok = encodeInto(*e, picture, quality < 1 ? 1 : quality > 100 ? 100 : quality);
    jpeg_destroy_compress(&e->info);
    if (ok)
        bytes.assign(reinterpret_cast<const char*>(e->buffer), e->size);
    std::free(e->buffer);
    if (!ok) {
        error = std::string("the JPEG picture cannot be written: ") + e->errors.message;
        return false;
    }
    return true;
}

} // namespace zelcam::picture
