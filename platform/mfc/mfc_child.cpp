// The other process of the framework's tests: a DDE client of the shell's
// kind, which talks to a program's "system" topic.
#include <string>

#include "testkit/child_loop.h"
#include "win32/dde.h"

namespace {
HDDEDATA Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }
}  // namespace

int main() {
    testkit::ChildCommands c;
    // execute <service> <topic> <command text...>: connects, sends the text and
    // answers "ack <status word>" or "refused <DDE error>".
    c["execute"] = [](const testkit::ChildArgs& a) {
        DWORD inst = 0;
        if (DdeInitialize(&inst, Callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return std::string("error init");
        HSZ service = DdeCreateStringHandle(inst, a.at(1).c_str(), CP_WINANSI);
        HSZ topic = DdeCreateStringHandle(inst, a.at(2).c_str(), CP_WINANSI);
        std::string text;
        for (size_t i = 3; i < a.size(); ++i) text += (i > 3 ? " " : "") + a[i];
        std::string answer;
        HCONV conv = DdeConnect(inst, service, topic, nullptr);
        if (!conv) {
            answer = "noconnect";
        } else {
            DWORD status = 0;
            HDDEDATA r =
                DdeClientTransaction(reinterpret_cast<LPBYTE>(text.data()), static_cast<DWORD>(text.size() + 1), conv,
                                     nullptr, 0, XTYP_EXECUTE, 20000, &status);
            answer = r ? "ack " + std::to_string(status) : "refused " + std::to_string(DdeGetLastError(inst));
            DdeDisconnect(conv);
        }
        DdeUninitialize(inst);
        return answer;
    };
    return testkit::RunChildLoop(c);
}
