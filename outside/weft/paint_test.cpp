// The display list per drawing call (origin, clip, colours, frame, invert,
// pictures by raster operation, offscreen buffers), the same calls painted by
// Cairo, and the graphic stream.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/weft/weft_canvas.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"

namespace {

using Op = WeftRecordingCanvas::Op;

// Makes a canvas current for one scope and brings back the earlier one at its end. The origin is
// reset as well, because a test that moved it would otherwise shift the drawing of the next.
// Declare it after the canvas it selects: locals are destroyed in reverse order, so the canvas is
// deselected before it dies.
struct OnCanvas {
    WeftCanvas* before;
    explicit OnCanvas(WeftCanvas* c) : before(WeftSetCanvas(c)) {}
    ~OnCanvas() {
        WeftSetOrigin(0, 0);
        WeftSetCanvas(before);
    }
};

TEST(WeftPaint, EachCallRecordsOneOpInCanvasCoordinates) {
    WeftRecordingCanvas canvas;
    OnCanvas on(&canvas);
    WeftGraphic marker = WeftNewGraphic(20, 30, nullptr, 2, 3, "marker");
    ASSERT_NE(marker, nullptr);
    // Canvas coordinates are the drawing coordinates minus this origin: x loses 100 and y gains
    // 50. The rectangle 110, 0, 210, 50 is therefore recorded as 10, 50, 110, 100.
    WeftSetOrigin(100, -50);
    WeftPoint origin;
    WeftGetOrigin(&origin);
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, -50);
    WeftRect r{110, 0, 210, 50};
    WeftSetColor(8);
    WeftFillRect(&r);
    WeftSetClip(&r);
    // Replaces colour 8 as the current colour, so the frame is expected in white while the fill
    // before it keeps its grey.
    WeftSetSystemColor(WEFT_SYSCOLOR_WINDOW);
    WeftFrameRect(&r);
    WeftInvertRect(&r);
    WeftBeginOffscreen(&r);
    WeftSetColor(9);
    // Moving records nothing by itself; its point becomes the start of the line, so 100, 0 to 150,
    // 10 is recorded once as 0, 50 to 50, 60.
    WeftMoveTo(100, 0);
    WeftLineTo(150, 10);
    WeftDrawGraphic(marker, &r, WEFT_ROP_COPY);
    WeftDrawGraphic(marker, &r, WEFT_ROP_MASK);
    WeftDrawGraphic(marker, &r, WEFT_ROP_INVERT);
    WeftEndOffscreen();
    WeftEndOffscreen();  // one too many: nothing
    WeftSetClip(nullptr);
    WeftDisposeGraphic(marker);

    struct Want {
        WeftRecordingCanvas::Kind kind;
        int32_t x0, y0, x1, y1;
        uint32_t rgb, rop;
    };
    // The ops expected, in call order. Calls that use no colour or raster operation record 0
    // there, and those without a rectangle record zero coordinates.
    const Want want[] = {
        {WeftRecordingCanvas::FILL, 10, 50, 110, 100, WeftRGB(128, 128, 128), 0},
        {WeftRecordingCanvas::CLIP, 10, 50, 110, 100, 0, 0},
        {WeftRecordingCanvas::FRAME, 10, 50, 110, 100, WeftRGB(255, 255, 255), 0},
        {WeftRecordingCanvas::INVERT, 10, 50, 110, 100, 0, 0},
        {WeftRecordingCanvas::OFFSCREEN, 10, 50, 110, 100, 0, 0},
        {WeftRecordingCanvas::LINE, 0, 50, 50, 60, WeftRGB(192, 192, 192), 0},
        {WeftRecordingCanvas::GRAPHIC, 10, 50, 110, 100, 0, WEFT_ROP_COPY},
        {WeftRecordingCanvas::GRAPHIC, 10, 50, 110, 100, 0, WEFT_ROP_MASK},
        {WeftRecordingCanvas::GRAPHIC, 10, 50, 110, 100, 0, WEFT_ROP_INVERT},
        {WeftRecordingCanvas::OFFSCREEN_END, 0, 0, 0, 0, 0, 0},
        {WeftRecordingCanvas::NO_CLIP, 0, 0, 0, 0, 0, 0},
    };
    // An ASSERT, because the loop below indexes both lists by the same number and would run past a
    // shorter one.
    ASSERT_EQ(canvas.ops.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const Op& op = canvas.ops[i];
        EXPECT_EQ(op.kind, want[i].kind) << i;
        EXPECT_EQ(op.x0, want[i].x0) << i;
        EXPECT_EQ(op.y0, want[i].y0) << i;
        EXPECT_EQ(op.x1, want[i].x1) << i;
        EXPECT_EQ(op.y1, want[i].y1) << i;
        EXPECT_EQ(op.rgb, want[i].rgb) << i;
        EXPECT_EQ(op.rop, want[i].rop) << i;
    }
    // Op 6 is the first picture drawn, after fill, clip, frame, invert, offscreen and line; it
    // carries the name given to the graphic.
    EXPECT_EQ(canvas.ops[6].text, "marker");
}

TEST(WeftPaint, ColoursByIndexAndTheSystemsColours) {
    const uint32_t want[] = {WeftRGB(255, 255, 255), WeftRGB(0, 0, 0),      WeftRGB(255, 0, 0),   WeftRGB(0, 160, 0),
                             WeftRGB(0, 0, 255),     WeftRGB(255, 255, 0),  WeftRGB(0, 255, 255), WeftRGB(255, 0, 255),
                             WeftRGB(128, 128, 128), WeftRGB(192, 192, 192)};
    for (int i = 0; i < 10; ++i) {
        WeftSetColor(i);
        EXPECT_EQ(WeftGetColor(), want[i]) << i;
    }
    WeftSetColor(10);
    EXPECT_EQ(WeftGetColor(), want[9]) << "an unknown index changes nothing";
    EXPECT_EQ(WeftGetSystemColor(WEFT_SYSCOLOR_WINDOW), WeftRGB(255, 255, 255));
    EXPECT_EQ(WeftGetSystemColor(WEFT_SYSCOLOR_WINDOWTEXT), WeftRGB(0, 0, 0));
    // The system colours are shared state, so the white value is put back below before other tests
    // read it.
    WeftSetSystemColorValue(WEFT_SYSCOLOR_WINDOW, 0xC0C0C0);
    WeftSetSystemColor(WEFT_SYSCOLOR_WINDOW);
    EXPECT_EQ(WeftGetColor(), 0xC0C0C0u);
    WeftSetSystemColorValue(WEFT_SYSCOLOR_WINDOW, WeftRGB(255, 255, 255));
    // An unknown system colour reads as 0, whereas an unknown index in WeftSetColor leaves the
    // current colour alone.
    EXPECT_EQ(WeftGetSystemColor(99), 0u);
}

// Reads back pixel (x, y) of a PNG page as 0xRRGGBB.
uint32_t Pixel(const std::string& png, int x, int y) {
    // Cairo returns an error surface rather than null when the file cannot be read, so the status
    // tells and the calls below can still run.
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << png;
    // Cairo asks for a flush before the pixel memory is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Rows are stride bytes apart, which may be more than 4 times the width, so y is scaled by the
    // stride and x by 4 bytes. An error surface has no data and gives 0.
    uint32_t p = data ? *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4) : 0;
    cairo_surface_destroy(s);
    // Drops the top byte, which holds alpha or is unused, so that only the colour is compared.
    return p & 0xFFFFFF;
}

class WeftCairoPaint : public testkit::TempDirTest {};

TEST_F(WeftCairoPaint, RasterOperationsInvertClipAndOffscreenOnPixels) {
    // 300 dpi: a layout unit is a pixel.
    std::string base = File("ops");
    auto canvas = WeftCairoCanvas::OpenPng(base, 100, 40, 300);
    ASSERT_TRUE(canvas);
    OnCanvas on(canvas.get());
    // A 2 x 1 picture: black left, white right.
    const uint32_t bw[] = {0xFF000000u, 0xFFFFFFFFu};
    // Each of the two pixels covers 10 by 10 units when drawn at 20 by 10. The checks at x offsets
    // 5 and 15 hit the middle of the black and the white half, away from the edge where scaling
    // could blend them.
    WeftGraphic picture = WeftNewGraphic(20, 10, bw, 2, 1, "bw");
    WeftRect red{0, 0, 100, 40};
    WeftSetColor(2);
    // Red shows the operations apart: inverted it is 0x00FFFF, which none of the other steps
    // paint.
    WeftFillRect(&red);
    WeftRect copy{0, 0, 20, 10}, mask{30, 0, 50, 10}, invert{60, 0, 80, 10};
    WeftDrawGraphic(picture, &copy, WEFT_ROP_COPY);
    WeftDrawGraphic(picture, &mask, WEFT_ROP_MASK);
    WeftDrawGraphic(picture, &invert, WEFT_ROP_INVERT);
    // Band and clip overlap in x 0 to 50, y 20 to 30, so the point 10, 25 is inverted and 60, 25
    // stays red.
    WeftRect band{0, 20, 100, 30}, clip{0, 20, 50, 40};
    WeftSetClip(&clip);
    WeftInvertRect(&band);  // only the left half
    WeftSetClip(nullptr);
    WeftRect buffer{60, 30, 100, 40};
    WeftBeginOffscreen(&buffer);
    WeftSetColor(4);
    // Wider than the buffer on the left: the point 30, 35 lies in this fill but outside the buffer
    // and must stay red, while 70, 35 turns blue.
    WeftRect wide{0, 30, 100, 40};
    WeftFillRect(&wide);  // copied to the page only inside the buffer
    WeftEndOffscreen();
    WeftDisposeGraphic(picture);
    // The page must be finished before the checks below read it back from disk.
    ASSERT_TRUE(canvas->Close());
    std::string png = base + "-1.png";
    EXPECT_EQ(Pixel(png, 5, 5), 0x000000u) << "copy: black";
    EXPECT_EQ(Pixel(png, 15, 5), 0xFFFFFFu) << "copy: white";
    EXPECT_EQ(Pixel(png, 35, 5), 0x000000u) << "mask: black stays black";
    EXPECT_EQ(Pixel(png, 45, 5), 0xFF0000u) << "mask: the page shows under white";
    EXPECT_EQ(Pixel(png, 65, 5), 0xFF0000u) << "invert: black leaves the page";
    EXPECT_EQ(Pixel(png, 75, 5), 0x00FFFFu) << "invert: white inverts red";
    EXPECT_EQ(Pixel(png, 10, 25), 0x00FFFFu) << "inverted inside the clip";
    EXPECT_EQ(Pixel(png, 60, 25), 0xFF0000u) << "outside the clip";
    EXPECT_EQ(Pixel(png, 30, 35), 0xFF0000u) << "outside the buffer";
    EXPECT_EQ(Pixel(png, 70, 35), 0x0000FFu) << "inside the buffer";
}

// A byte store standing at the other end of a graphic stream: Put appends to it and Get reads on
// from its position. Both count their calls, so one chosen call can be made to fail.
struct Bytes {
    std::string data;
    size_t at = 0;
    // Calls count up from 0, so -1 never matches and nothing fails.
    long failAt = -1;  // the call that fails (from 0)
    long calls = 0;
};
long Put(void* data, long length, void* user) {
    auto* b = static_cast<Bytes*>(user);
    if (b->calls++ == b->failAt) return -1;
    b->data.append(static_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}
long Get(void* data, long length, void* user) {
    auto* b = static_cast<Bytes*>(user);
    // A request for more than is left fails whole, without handing out the remaining bytes or
    // moving the position. The subtraction cannot wrap, because the position only advances by
    // lengths that passed this check.
    if (b->calls++ == b->failAt || static_cast<size_t>(length) > b->data.size() - b->at) return -1;
    std::memcpy(data, b->data.data() + b->at, static_cast<size_t>(length));
    b->at += static_cast<size_t>(length);
    return length;
}

TEST(WeftGraphicStream, RoundTripAndRefusals) {
    std::vector<uint32_t> pixels(100 * 50);
    // The product is cut to 32 bits. The odd factor gives each index a different value, so a lost,
    // repeated or swapped pixel shows in the comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    WeftGraphic g = WeftNewGraphic(300, 150, pixels.data(), 100, 50, "p");
    Bytes out;
    ASSERT_EQ(WeftWriteGraphicStream(g, Put, &out), 0);
    // Four header fields of 4 bytes, then 4 bytes for each of the 5000 pixels: 20016 bytes.
    EXPECT_EQ(out.data.size(), 16u + 4 * pixels.size());
    // 300 is 0x12C and 150 is 0x96, low byte first. The explicit length keeps the zero bytes in
    // the string.
    EXPECT_EQ(out.data.substr(0, 8), std::string("\x2c\x01\0\0\x96\0\0\0", 8));
    EXPECT_GT(out.calls, 2) << "in pieces";
    Bytes in{out.data};
    WeftGraphic back = WeftReadGraphicStream(Get, &in);
    ASSERT_NE(back, nullptr);
    int32_t w, h;
    WeftGetGraphicDimensions(back, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(back->pixels, pixels);
    EXPECT_EQ(in.at, in.data.size()) << "reads exactly its bytes";

    Bytes failing;
    // Lets the first write through and refuses the second, so the error comes in the middle of the
    // stream.
    failing.failAt = 1;
    EXPECT_LT(WeftWriteGraphicStream(g, Put, &failing), 0);
    Bytes shortIn{out.data.substr(0, out.data.size() - 1)};
    EXPECT_EQ(WeftReadGraphicStream(Get, &shortIn), nullptr) << "cut short";
    for (int field = 0; field < 4; ++field) {
        Bytes bad{out.data};
        // Fields 0 and 1 are the layout size, 2 and 3 the pixel counts; each pair is tried with
        // its own oversized value.
        uint32_t huge = field < 2 ? 32768 : 4097;
        std::memcpy(&bad.data[4 * field], &huge, 4);
        EXPECT_EQ(WeftReadGraphicStream(Get, &bad), nullptr) << field;
        std::memset(&bad.data[4 * field], 0xFF, 4);  // negative
        // The refused read has already moved the position, so the second try must start over.
        bad.at = 0;
        EXPECT_EQ(WeftReadGraphicStream(Get, &bad), nullptr) << field;
    }
    WeftDisposeGraphic(g);
    WeftDisposeGraphic(back);
}

TEST(WeftGraphicStream, PicturesLoadFromBitmapResources) {
    // A 40 by 40 layout size and a single pixel. Its bytes 11 22 33 FF, low byte first, are the
    // value 0xFF332211 expected below.
    static unsigned char stream[16 + 4] = {40, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x11, 0x22, 0x33, 0xFF};
    static const unsigned char broken[10] = {};
    static const Win32ResourceEntry kResources[] = {{WEFT_RT_BITMAP, 131, 0, stream, sizeof stream},
                                                    {WEFT_RT_BITMAP, 132, 0, broken, sizeof broken}};
    static const Win32ExportEntry kNoExports[] = {{0, nullptr, nullptr}};
    static const Win32PluginResourceExports kTable = {
        {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, kNoExports, 0, nullptr, 0, nullptr}, kResources, 2};
    HINSTANCE module = win32::RegisterStaticModule(&kTable);
    WeftGraphic g = WeftLoadPicture(131, module);
    ASSERT_NE(g, nullptr);
    // A picture loaded by number is named after it.
    EXPECT_EQ(g->name, "#131");
    ASSERT_EQ(g->pixels.size(), 1u);
    EXPECT_EQ(g->pixels[0], 0xFF332211u);
    WeftDisposeGraphic(g);
    EXPECT_EQ(WeftLoadPicture(132, module), nullptr) << "too short for its header";
    EXPECT_EQ(WeftLoadPicture(133, module), nullptr) << "missing";
    FreeLibrary(module);
}

}  // namespace
