// Fuzz target for the graphic stream reader: any bytes as a picture inside a
// document or a bitmap resource. Reading must fail cleanly or give a picture
// whose pixels match its stated size, and writing it back gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/weft/weft_canvas.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size, at;
};

long Read(void* to, long length, void* user) {
    auto* s = static_cast<Source*>(user);
    if (length < 0 || static_cast<size_t>(length) > s->size - s->at) return -1;
    std::memcpy(to, s->data + s->at, static_cast<size_t>(length));
    s->at += static_cast<size_t>(length);
    return length;
}

long Write(void* from, long length, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(from), static_cast<size_t>(length));
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Source source{data, size, 0};
    WeftGraphic g = WeftReadGraphicStream(Read, &source);
    if (!g) return 0;
    if (g->pixels.size() != static_cast<size_t>(g->pixelWidth) * static_cast<size_t>(g->pixelHeight)) std::abort();
    std::string back;
    if (WeftWriteGraphicStream(g, Write, &back) != 0) std::abort();
    if (back.size() != source.at || std::memcmp(back.data(), data, back.size()) != 0) std::abort();
    WeftDisposeGraphic(g);
    return 0;
}
