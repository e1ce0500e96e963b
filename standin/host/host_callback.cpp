// The host's callback object.
#include "host_callback.h"

#include <cstdio>

#include "host_text.h"
#include "strata/strata.h"

namespace host {

// The bar is drawn only where every report is not shown as a line anyway.
HostCallback::HostCallback(bool yes, bool verbose) : verbose_(verbose), bar_(verbose ? nullptr : stderr) {
    standin_.SetDefaultAnswer(yes);
    if (verbose)
        standin_.EchoTo([](const std::string& line) {
            // A long step shows its start; a line per step (an import's per
            // record) would bury everything else.
            if (line.compare(0, 9, "progress ") == 0 || line == "progress: end") return;
            std::fprintf(stderr, "  host %s\n", Shown(line).c_str());
        });
}

int HostCallback::StartProgress(int low, int high, const char* text, int value, int flag, int reserved) {
    bar_.Start(low, high, text ? text : "");
    return standin_.StartProgress(low, high, text, value, flag, reserved);
}

int HostCallback::StepProgress(int position, const char* text) {
    bar_.Step(position, text ? text : "");
    return standin_.StepProgress(position, text);
}

int HostCallback::EndProgress() {
    bar_.End();
    return standin_.EndProgress();
}

int HostCallback::ReportLocked(int lockKind, const char* holder) { return standin_.ReportLocked(lockKind, holder); }

void HostCallback::ShowBroadcast(const char* text, int value, int firstTime) {
    standin_.ShowBroadcast(text, value, firstTime);
}

int HostCallback::ShowMessage(const char* text, int style) {
    bar_.Clear();
    const int answer = standin_.ShowMessage(text, style);
    // The echo showed it already.
    if (verbose_) return answer;
    const std::string shown = Shown(text ? text : "");
    FlushHeld();
    if (style != VAULT_MESSAGE_YES_NO)
        held_ = shown;
    else if (answer != VAULT_ANSWER_YES)
        std::fprintf(stderr, "standin_host: the driver asked: %s\n  answered no (--yes answers yes)\n", shown.c_str());
    return answer;
}

std::string HostCallback::TakeHeld() {
    std::string held;
    held.swap(held_);
    return held;
}

void HostCallback::FlushHeld() {
    if (held_.empty()) return;
    std::fprintf(stderr, "standin_host: message: %s\n", held_.c_str());
    held_.clear();
}

int HostCallback::PromptLogIn(CString&, CString&, int reason) {
    // Reason 0 is the first prompt: the words given are tried as they are.
    loginRefusal_ = reason;
    return reason == 0 ? 0 : 1;
}

int HostCallback::EditUserRecord(CContactRecord& record, BOOL) {
    if (ownName_.empty()) {
        administratorDeclined_ = true;
        return 2;
    }
    if (!record.IsEditing() && record.Edit() != 0) return 1;
    if (record.SetField(FLD_CONTACT_NAME, ownName_.c_str()) != 0) return 1;
    return record.SetField(FLD_ACCESS, ACCESS_PUBLIC) == 0 ? 0 : 1;
}

}  // namespace host
