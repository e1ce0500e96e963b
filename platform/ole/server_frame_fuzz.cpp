// Fuzz target for the frames a client process sends a server: each input is
// one frame on a fresh connection to this process's listening socket, read,
// parsed and served as any client's, with one object of ours handed to that
// connection (a call to object 1 is a call to it) and one class to create
// and lock. The connection then goes, and with it what it held.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ole/factory.h"
#include "remote_fuzz_harness.h"

using namespace ole::detail;

namespace {

constexpr CLSID kFuzzClass = {0x1F3A9C20, 0x5B7D, 0x4E11, {0x9A, 0x02, 0x6C, 0x44, 0x10, 0xD5, 0x7E, 0x31}};

struct Server {
    Apartment* apartment = nullptr;
    uint64_t next_connection = 1;
};

Server& TheServer() {
    static Server s = [] {
        Server made;
        made.apartment = ole_fuzz::TheApartment();
        AfxOleSetUserCtrl(TRUE);  // a client that goes does not end the loop this target has not got
        // Kept for the whole run: revoking it at exit would meet a class table
        // that static destruction has already taken down.
        static auto* factory =
            new COleObjectFactory(kFuzzClass, "Fuzz.Object.1", [] { return new ole_fuzz::FuzzObject; });
        if (!factory->Register()) std::abort();
        return made;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    Server& s = TheServer();
    Apartment* a = s.apartment;
    const int fd = ole_fuzz::ConnectTo(ole_fuzz::OleFolder() + "/" + a->listen_name());
    a->ServeWaiting();  // accepts it
    Connection* c = nullptr;
    for (uint64_t id = s.next_connection; id < s.next_connection + 64 && !c; ++id) {
        Connection* found = a->Find(id);
        if (found && found->accepted) {
            c = found;
            s.next_connection = id + 1;
        }
    }
    if (!c) std::abort();
    // Our object, handed to the client as a call's answer would hand it.
    IDispatch* object = new ole_fuzz::FuzzObject;
    Writer handed;
    if (FAILED(PutValue(&handed, a, c, VT_DISPATCH, &object))) std::abort();
    (void)object->Release();  // the connection holds it now
    uint64_t id = 0;
    std::memcpy(&id, handed.bytes().data() + 1, sizeof id);

    std::string frame(reinterpret_cast<const char*>(data), size);
    constexpr size_t kObjectAt = 1 + sizeof(uint64_t);
    if (frame[0] == static_cast<char>(FrameKind::kCall) && frame.size() >= kObjectAt + sizeof id) {
        uint64_t named = 0;
        std::memcpy(&named, frame.data() + kObjectAt, sizeof named);
        if (named == 1) std::memcpy(frame.data() + kObjectAt, &id, sizeof id);
    }
    ole_fuzz::WriteAll(fd, ole_fuzz::Frame(frame));
    a->ServeWaiting();
    ole_fuzz::Discard(fd);
    close(fd);
    a->ServeWaiting();  // the connection's end lets go of what it held
    return 0;
}
