// The host's fax sender: one fax through the fax module, in a process of its
// own. The fax module is a library whose export table is a plug-in's, so the
// host process, which loads plug-ins of its own (the drop-down lists, the
// filters, the mail extension), keeps it apart.
//
//     standin_host_fax mapi|winfax <recipient> <number> <file> <display name>
//
// The file is a Windows path in the session. Exit status 0 sent, 1 not
// sent (the reason on standard error), 2 wrong words.
#include <cstdio>
#include <cstring>
#include <string>

#include "companion_version.h"
#include "faxdesk/exchange.h"
#include "faxdesk/manager.h"
#include "faxdesk/winfax.h"

namespace {

const char kUsage[] =
    "usage: standin_host_fax mapi|winfax <recipient> <number> <file> <display name>\n"
    "Sends one fax through the fax module, by Microsoft Fax or WinFax, for standin_host.\n";

int Fail(const std::string& why) {
    std::fprintf(stderr, "standin_host_fax: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "standin_host_fax", kUsage)) return 0;
    if (argc != 6 || (std::strcmp(argv[1], "mapi") != 0 && std::strcmp(argv[1], "winfax") != 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool mapi = std::strcmp(argv[1], "mapi") == 0;
    const char* via = mapi ? "Microsoft Fax" : "WinFax";
    CFaxManager manager;
    // The manager owns its requests until it is told to let them go.
    struct Release {
        CFaxManager& m;
        ~Release() { m.DeleteRequests(); }
    } release{manager};
    if (!manager.Initialize()) return Fail("the fax module found no printers");
    CFaxRequest* request = nullptr;
    for (int i = 0; i < manager.GetCount() && request == nullptr; ++i) {
        CFaxRequest* r = manager.GetRequest(i);
        if (mapi ? r->IsKindOf(RUNTIME_CLASS(CFaxRequestExchange)) : r->IsKindOf(RUNTIME_CLASS(CFaxRequestWinFax)))
            request = r;
    }
    if (request == nullptr) return Fail(std::string(via) + " is not installed");
    (void)request->SetShowDialog(FALSE);
    (void)request->SetDdeInstance(0);
    if (!request->Initialize(0)) return Fail(std::string(via) + " cannot be started");
    int sent = 2;
    if (request->AddRecipient(argv[2], argv[3]) && request->AddAttachment(argv[4], argv[5])) sent = request->Send();
    (void)request->Terminate();
    // Microsoft Fax answers 0 when the fax went, WinFax 1.
    if (sent != (mapi ? 0 : 1)) return Fail(std::string(via) + " did not send the fax (" + std::to_string(sent) + ")");
    return 0;
}
