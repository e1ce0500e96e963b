// The weft child: clipboard calls made by another process of the session.
#include <cstring>
#include <string>

#include "outside/weft/weft_canvas.h"
#include "testkit/child_loop.h"
#include "win32/user.h"

int main() {
    testkit::ChildCommands c;
    // clip-text <text>: puts it; clip-get: the text there; owns: 1 or 0
    c["clip-text"] = [](const testkit::ChildArgs& a) {
        const std::string& text = testkit::Arg(a, 1);
        return WeftPutClipText(nullptr, text.data(), static_cast<long>(text.size())) ? "ok" : "error";
    };
    c["clip-get"] = [](const testkit::ChildArgs&) {
        HGLOBAL h = WeftGetClipText();
        // The literal is wrapped in std::string because the lambda's return type is deduced, and
        // each return has to agree with the last one, which gives back text.
        if (!h) return std::string("none");
        // Copies up to the first NUL. The copy has to be finished before the unlock and the
        // dispose, since the pointer leads into the handle's own memory.
        std::string text(static_cast<const char*>(WeftLockHandle(h)));
        GlobalUnlock(h);
        WeftDisposeHandle(h);
        return text;
    };
    c["clip-picture"] = [](const testkit::ChildArgs&) {
        WeftGraphic g = WeftGetClipPicture();
        if (!g) return std::string("none");
        int32_t w, h;
        // The size is read while the graphic still exists; a 320 by 200 one answers "320x200".
        WeftGetGraphicDimensions(g, &w, &h);
        WeftDisposeGraphic(g);
        return std::to_string(w) + "x" + std::to_string(h);
    };
    c["owns"] = [](const testkit::ChildArgs&) { return std::string(WeftOwnsClipboard() ? "1" : "0"); };
    return testkit::RunChildLoop(c);
}
