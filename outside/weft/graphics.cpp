// Graphics: pixel pictures, their stream form, and pictures from a module's
// bitmap resources.
#include <cstring>
#include <new>
#include <string>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "weft_internal.h"

namespace {

// Stream form (little-endian): width and height in layout units, the pixel
// width and height (int32 each), then the pixels as 0xAARRGGBB words, row by
// row from the top.
constexpr int32_t kMaxLayout = 32767;  // a picture's size goes into 16-bit fields
// With both sides at the limit a picture has 16777216 pixels, or 64 MiB at four bytes each.
constexpr int32_t kMaxPixels = 4096;   // per side
// A multiple of four, so no pixel is split between two callbacks: a full piece holds 4096 pixels.
constexpr long kPiece = 16384;         // bytes per callback

// Shifting makes the result independent of the machine's byte order: 0x11223344 is stored as 44 33
// 22 11.
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Each byte is widened to unsigned before its shift, since a high byte shifted as int would run
// into the sign bit.
uint32_t Get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Zero is allowed for each size. Stream words above 0x7FFFFFFF arrive here as negative numbers and
// are refused.
bool SizesValid(int32_t width, int32_t height, int32_t pixelWidth, int32_t pixelHeight) {
    return width >= 0 && height >= 0 && width <= kMaxLayout && height <= kMaxLayout && pixelWidth >= 0 &&
           pixelHeight >= 0 && pixelWidth <= kMaxPixels && pixelHeight <= kMaxPixels;
}

}  // namespace

// The caller owns the result and releases it with WeftDisposeGraphic. The pixels are copied, and
// the array must hold pixelWidth times pixelHeight words. Sizes out of range and a refused
// allocation give null.
WeftGraphic WeftNewGraphic(int32_t width, int32_t height, const uint32_t* pixels, int32_t pixelWidth,
                           int32_t pixelHeight, const char* name) {
    if (!SizesValid(width, height, pixelWidth, pixelHeight)) return nullptr;
    if (!weft::detail::AllocationAllowed()) return nullptr;
    try {
        auto* graphic = new WeftGraphicData{width, height, pixelWidth, pixelHeight, {}, name ? name : ""};
        size_t count = static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight);
        // Without pixels the picture is transparent, never shorter than its size.
        if (pixels)
            graphic->pixels.assign(pixels, pixels + count);
        else
            graphic->pixels.assign(count, 0);
        return graphic;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Null is allowed, since delete ignores it.
void WeftDisposeGraphic(WeftGraphic graphic) { delete graphic; }
void WeftGetGraphicDimensions(WeftGraphic graphic, int32_t* width, int32_t* height) {
    if (width) *width = graphic ? graphic->width : 0;
    if (height) *height = graphic ? graphic->height : 0;
}

// Sends the header in one callback and the pixels in pieces. Only a negative answer from the
// callback counts as failure and stops the writing at once.
int WeftWriteGraphicStream(WeftGraphic graphic, WeftStreamProc write, void* user) {
    if (!graphic || !write) return -1;
    unsigned char head[16];
    Put32(head, static_cast<uint32_t>(graphic->width));
    Put32(head + 4, static_cast<uint32_t>(graphic->height));
    Put32(head + 8, static_cast<uint32_t>(graphic->pixelWidth));
    Put32(head + 12, static_cast<uint32_t>(graphic->pixelHeight));
    if (write(head, sizeof head, user) < 0) return -1;
    std::string piece;
    for (size_t i = 0; i < graphic->pixels.size(); ++i) {
        unsigned char word[4];
        Put32(word, graphic->pixels[i]);
        piece.append(reinterpret_cast<char*>(word), 4);
        // A piece goes out when it is full or the last pixel is in it: 5000 pixels make one piece
        // of 16384 bytes and one of 3616. A picture without pixels sends only its header.
        if (static_cast<long>(piece.size()) >= kPiece || i + 1 == graphic->pixels.size()) {
            if (write(piece.data(), static_cast<long>(piece.size()), user) < 0) return -1;
            piece.clear();
        }
    }
    return 0;
}

// Takes exactly the header and the pixels it announces, so a stream with more data behind the
// picture is left at that data. The caller owns the result.
WeftGraphic WeftReadGraphicStream(WeftStreamProc read, void* user) {
    if (!read) return nullptr;
    unsigned char head[16];
    if (read(head, sizeof head, user) < 0) return nullptr;
    auto width = static_cast<int32_t>(Get32(head)), height = static_cast<int32_t>(Get32(head + 4));
    auto pixelWidth = static_cast<int32_t>(Get32(head + 8)), pixelHeight = static_cast<int32_t>(Get32(head + 12));
    // The sizes come from the stream, so they are checked before they decide how much memory is
    // taken.
    if (!SizesValid(width, height, pixelWidth, pixelHeight)) return nullptr;
    // Passing no pixels gives a zero-filled array of full length, which the loop below only
    // overwrites.
    WeftGraphic graphic = WeftNewGraphic(width, height, nullptr, pixelWidth, pixelHeight, "");
    if (!graphic) return nullptr;
    std::string piece;
    size_t at = 0, count = graphic->pixels.size();
    while (at < count) {
        // The last piece may be shorter: 5000 pixels are read as 4096 and then 904.
        size_t words = std::min(count - at, static_cast<size_t>(kPiece / 4));
        piece.resize(words * 4);
        // A stream that ends early gives no picture at all, never a partly filled one.
        if (read(piece.data(), static_cast<long>(piece.size()), user) < 0) {
            WeftDisposeGraphic(graphic);
            return nullptr;
        }
        for (size_t i = 0; i < words; ++i)
            graphic->pixels[at + i] = Get32(reinterpret_cast<const unsigned char*>(piece.data()) + 4 * i);
        at += words;
    }
    return graphic;
}

WeftGraphic WeftLoadPicture(int id, HINSTANCE module) {
    if (!module) module = WeftGetResourceInstance();
    // MAKEINTRESOURCE carries a 16-bit number, so larger ids cannot name a resource.
    if (!module || id <= 0 || id > 0xFFFF) return nullptr;
    HRSRC found = FindResourceEx(static_cast<HMODULE>(module), MAKEINTRESOURCE(WEFT_RT_BITMAP), MAKEINTRESOURCE(id), 0);
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(static_cast<HMODULE>(module), found);
    // The bytes belong to the module and are not freed here. The graphic gets its own copy of the
    // pixels, so it does not need the module afterwards.
    const auto* bytes = static_cast<const char*>(loaded ? LockResource(loaded) : nullptr);
    DWORD size = SizeofResource(static_cast<HMODULE>(module), found);
    if (!bytes) return nullptr;
    struct Source {
        const char* bytes;
        DWORD size, at;
    } source{bytes, size, 0};
    // The resource is read as a stream that ends where its bytes end.
    WeftGraphic graphic = WeftReadGraphicStream(
        [](void* data, long length, void* user) -> long {
            auto* s = static_cast<Source*>(user);
            // The sign is tested before the cast. The subtraction cannot wrap, because at only
            // grows by lengths that passed this test and so never exceeds size.
            if (length < 0 || static_cast<DWORD>(length) > s->size - s->at) return -1;
            std::memcpy(data, s->bytes + s->at, static_cast<size_t>(length));
            s->at += static_cast<DWORD>(length);
            return length;
        },
        &source);
    // The name records the resource number, so picture 128 is called "#128".
    if (graphic) graphic->name = "#" + std::to_string(id);
    return graphic;
}
