// CallCode: the selector table over the mail record, and the module's texts.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "internal.h"
#include "win32/plugin_exports.h"

namespace mailbridge {

// Built on first use, which the language does only once even with several threads. DllMain makes
// that first use at the latest on attach, when it stores the instance.
State& G() {
    static State state;
    return state;
}

std::string Str(int id) {
    // A longer text is cut to 1023 characters. An id that is not in the table gives an empty
    // string, which looks the same as an empty text.
    char text[1024];
    int n = LoadString(G().instance, static_cast<UINT>(id), text, sizeof text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

std::string HostStr(int id) {
    // The toolkit is told no length, so the buffer has to have the toolkit's own string size.
    char text[WEFT_STRING_SIZE];
    DLLGetStrResource(text, id, nullptr);
    return text;
}

// Compares as C strings, so anything after an embedded zero byte is ignored.
bool EqualNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A null text empties the field and a long one is cut: with a size of 4, "Notes" becomes "Not".
// Bytes after the terminator keep their old content.
void CopyField(char* field, size_t size, const char* text) {
    if (!field || size == 0) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

// The pattern "%s can only send %d attachments" with "cc:Mail" and 19 gives "cc:Mail can only send
// 19 attachments". The loop walks the pattern and not the output, so a percent sign inside the
// inserted text is never expanded.
std::string Format(const std::string& pattern, const std::string& text, int number) {
    // The texts hold "%s" then at most one "%d"; nothing else is expanded.
    std::string out;
    // Only the first "%s" takes the text; a later one is copied as it stands. A percent sign at
    // the very end is copied too, since there is no letter after it to look at.
    bool text_used = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && !text_used) {
            out += text;
            text_used = true;
            // Steps over the letter; the loop's own increment passes only the percent sign.
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            out += std::to_string(number);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

void HostMessage(int id) {
    // State starts with no callbacks, so a message sent before selector 2 has supplied them is
    // dropped.
    if (G().host.message) G().host.message(G().context, id);
}

// Prefers VIM's own wording and falls back to the host's message when there is none: the entry is
// not bound, there is no session, the call fails or the text is empty. After a successful call
// with an empty main text, the extended text is still shown behind the host's message.
void Report(vim::Status status, int host_id) {
    State& g = G();
    char text[256] = {}, extended[256] = {};
    auto status_text = g.vim.Get<vim::StatusTextProc>(3533);
    // The order matters, as each test guards the next: the entry is called only once it, the
    // record and the session are known to exist.
    bool got = status_text && g.record && g.record->session &&
               status_text(g.record->session, status, text, sizeof text, extended, sizeof extended) == vim::kOk;
    // Ends both buffers even if the entry filled them to the last byte.
    text[sizeof text - 1] = extended[sizeof extended - 1] = '\0';
    if (!got || text[0] == '\0') {
        HostMessage(host_id);
        if (got && extended[0]) WeftStopAlert(extended);
        return;
    }
    // Status 1 gets the host's wording even when VIM has a text for it, and the extended text is
    // then left out.
    if (status == 1) {
        HostMessage(host_id);
        return;
    }
    WeftStopAlert(text);
    if (extended[0]) WeftStopAlert(extended);
}

void Wait(uint32_t ms) { Sleep(ms); }

namespace {

// Selectors that work on the host's cc:Mail entry; without one they fail
// before touching anything.
bool NeedsEntry(int selector) {
    // Case 45 of Dispatch indexes mailSystems with g.current unchecked and relies on being listed
    // here, so any new selector that does the same must be added.
    switch (selector) {
        case 19:
        case 20:
        case 22:
        case 39:
        case 45:
        case 51: return true;
        default: return false;
    }
}

// Selectors that work on the mail record.
bool NeedsRecord(int selector) {
    // From 13 to 52 a record is required unless the selector is excepted, so a new one in that
    // range is guarded by default. Of the exceptions, 34 and 38 have cases that run without a
    // record; the others reach Dispatch's default.
    if (selector >= 13 && selector <= 52) {
        switch (selector) {
            case 16:
            case 17:
            case 18:
            case 29:
            case 34:
            case 38:
            case 46:
            case 47:
            case 48:
            case 49:
            case 50: return false;
            default: return true;
        }
    }
    return false;
}

// Gives the first entry whose name matches the module's cc:Mail text in any case, or -1 when there
// is no context, no list or no match.
int FindCcMailEntry(HostContext* context) {
    if (!context || !context->mailSystems) return -1;
    std::string name = Str(S_CCMAIL);
    for (int i = 0; i < context->mailSystemCount; ++i) {
        // One byte longer than the host's field and zeroed, so the name is terminated even when it
        // fills the field completely.
        char entry[sizeof context->mailSystems[i].name + 1] = {};
        std::memcpy(entry, context->mailSystems[i].name, sizeof context->mailSystems[i].name);
        if (EqualNoCase(entry, name)) return i;
    }
    return -1;
}

// The list goes back to the toolkit and the record to delete, each to its own allocator. Clearing
// the pointer makes a second call do nothing and makes NeedsRecord selectors fail from then on.
void FreeRecord() {
    State& g = G();
    if (!g.record) return;
    WeftDisposePointer(g.record->pending);
    delete g.record;
    g.record = nullptr;
}

// Takes toolkit memory, so that the host can have it released through cases 5, 8 and 10. No
// constructor runs, and the result is tested for null before it is written to.
template <typename T>
T* New(size_t size) {
    return static_cast<T*>(WeftNewPointer(static_cast<long>(size)));
}

// Runs one selector. The context and the entry index are refreshed first, then two guards turn
// away selectors that lack an entry or a record, so the cases they cover use g.current and r
// unchecked. What an argument means depends on the selector: a5 is an output pointer for 25 but a
// plain position for 31, so each cast must match what the host passes.
int Dispatch(int selector, HostContext* ctx, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7,
             intptr_t a8, intptr_t a9, intptr_t a11, intptr_t a12) {
    State& g = G();
    g.context = ctx;
    g.current = FindCcMailEntry(ctx);
    if (NeedsEntry(selector) && g.current < 0) return kFailed;
    if (NeedsRecord(selector) && !g.record) return kFailed;
    // Null for selectors outside NeedsRecord when no record exists, so their cases must not use
    // it. It also does not follow when case 2 or 3 changes g.record.
    MailRecord* r = g.record;
    switch (selector) {
        case 1:
            return Probe(reinterpret_cast<int16_t*>(a3), reinterpret_cast<char*>(a4), reinterpret_cast<int16_t*>(a6));
        case 2: {
            auto** out = reinterpret_cast<MailRecord**>(a3);
            // A second record replaces the first, which would otherwise be lost.
            FreeRecord();
            // With nothrow, a failed allocation throws nothing and reaches the caller as a null in
            // *out beside kOk, so the pointer is what has to be checked.
            g.record = new (std::nothrow) MailRecord();
            if (g.record) std::strcpy(g.record->displayName, "cc:Mail");
            // Copied by value, so the host's table need not outlive the call. A null a4 keeps the
            // callbacks already held.
            if (a4) g.host = *reinterpret_cast<const HostCallbacks*>(a4);
            if (out) *out = g.record;
            return kOk;
        }
        case 3: FreeRecord(); return kOk;
        case 4: {
            auto* ref = New<MessageRef>(sizeof(MessageRef));
            if (ref && ctx) ref->contextId = ctx->contextId;
            if (a3) *reinterpret_cast<MessageRef**>(a3) = ref;
            return kOk;
        }
        // One release serves all three, because the blocks of cases 4, 6, 7 and 9 all come from
        // WeftNewPointer.
        case 5:
        case 8:
        case 10: WeftDisposePointer(reinterpret_cast<void*>(a3)); return kOk;
        // Duplicates the reference behind a3, but stamps it with the calling context's id and not
        // with the source's.
        case 6: {
            auto* ref = New<MessageRef>(sizeof(MessageRef));
            if (ref) {
                if (ctx) ref->contextId = ctx->contextId;
                if (a3) ref->ref = reinterpret_cast<const MessageRef*>(a3)->ref;
            }
            if (a4) *reinterpret_cast<MessageRef**>(a4) = ref;
            return kOk;
        }
        case 7:
            if (a3) *reinterpret_cast<void**>(a3) = New<void>(8);
            return kOk;
        case 9:
            if (a3) *reinterpret_cast<void**>(a3) = New<void>(12);
            return kOk;
        case 11:
            if (a3) *reinterpret_cast<int16_t*>(a3) = static_cast<int16_t>(a7);
            return kOk;
        case 12:
            if (a3 && a4) *reinterpret_cast<int16_t*>(a4) = *reinterpret_cast<const int16_t*>(a3);
            return kOk;
        case 13: return BindVimEntryPoints();
        case 14: return TerminateVim();
        case 15:
            if (a3) *reinterpret_cast<int32_t*>(a3) = r->session ? 1 : 0;
            return kOk;
        case 19: return VimLogon(reinterpret_cast<void*>(a11));
        case 20: return Logoff();
        case 21: return DefaultSessionInfo(reinterpret_cast<char*>(a3), reinterpret_cast<char*>(a4));
        case 22: return SendVimMessage(static_cast<int>(a7));
        case 23: return OpenBook();
        case 24: return CloseBook();
        case 25:
            // The mode is narrowed to 16 bits, so higher bits of the argument have no effect:
            // 0x10003 is mode 3.
            return ListBooks(reinterpret_cast<int16_t*>(a3), static_cast<int16_t>(a7),
                             reinterpret_cast<const vim::Position*>(a4), reinterpret_cast<HGLOBAL>(a12),
                             reinterpret_cast<vim::Position*>(a5));
        case 26:
            return ListEntries(reinterpret_cast<int16_t*>(a3), static_cast<int16_t>(a7),
                               reinterpret_cast<const vim::Position*>(a4), reinterpret_cast<HGLOBAL>(a12),
                               reinterpret_cast<vim::Position*>(a5));
        case 27: return OpenInbox();
        case 28: return CloseInbox();
        case 30: return CountEntries(reinterpret_cast<int16_t*>(a3));
        case 31:
            // Here a5 is passed on as a value, so the continuation comes back through a6 and not
            // through a5 as in the two address book lists.
            return ReadMessages(reinterpret_cast<const char*>(a3), reinterpret_cast<int16_t*>(a4),
                                static_cast<int16_t>(a7), a5, reinterpret_cast<HGLOBAL>(a12),
                                reinterpret_cast<int32_t*>(a6));
        case 32:
            return ListFolders(reinterpret_cast<int16_t*>(a3), static_cast<int16_t>(a7),
                               reinterpret_cast<HGLOBAL>(a12));
        case 33: return RemoveMessage(reinterpret_cast<const char*>(a3), reinterpret_cast<const MessageRef*>(a4));
        case 34:
            // Writes a single character with no terminator after it. The answer is fixed, which is
            // why this selector needs no record.
            if (a3) *reinterpret_cast<char*>(a3) = ';';
            if (a4) *reinterpret_cast<int16_t*>(a4) = 1;
            return kOk;
        case 35: return MarkRead(reinterpret_cast<const MessageRef*>(a3));
        case 36:
            return SaveMessage(reinterpret_cast<MessageRecord*>(a3), static_cast<int16_t>(a7), static_cast<int16_t>(a8),
                               static_cast<int16_t>(a9), reinterpret_cast<const WeftFileSpec*>(a4));
        case 37:
            return MoveMessage(reinterpret_cast<const MessageRef*>(a3), reinterpret_cast<const char*>(a4),
                               reinterpret_cast<const char*>(a5), static_cast<int16_t>(a7));
        case 38: return Capability(static_cast<int32_t>(a7), reinterpret_cast<int32_t*>(a3));
        case 39: return QueuedSend(static_cast<int16_t>(a7), static_cast<int>(a8));
        case 40:
            if (a3) *reinterpret_cast<int16_t*>(a3) = r->pendingCount;
            return kOk;
        case 41:
            if (a3) *reinterpret_cast<int16_t*>(a3) = r->pendingCount;
            if (a4) *reinterpret_cast<int32_t*>(a4) = r->sentFlag;
            if (a5) *reinterpret_cast<int32_t*>(a5) = r->sentValue;
            // Hands out the list itself, not a copy. The pointer goes stale when case 44 empties
            // the queue or the record is freed.
            if (a6) *reinterpret_cast<PendingRecipient**>(a6) = r->pending;
            return kOk;
        case 42:
            return AddPending(reinterpret_cast<const char*>(a3), reinterpret_cast<const char*>(a4),
                              static_cast<int16_t>(a8), static_cast<int>(a7), static_cast<int32_t>(a11));
        case 43:
            r->sentFlag = 1;
            r->sentValue = static_cast<int16_t>(a8);
            return kOk;
        case 44:
            WeftDisposePointer(r->pending);
            // Pointer and count are reset together with the release, so cases 40, 41 and 45 cannot
            // hand out the freed block.
            r->pending = nullptr;
            r->pendingCount = 0;
            r->sentFlag = 0;
            r->sentValue = 0;
            return kOk;
        case 45: {
            bool flag = static_cast<int16_t>(a7) != 0;
            // Calls the host only when the two flags disagree: with sentFlag 0, an a7 of 1 reports
            // the list and an a7 of 0 returns kOk. The host's answer becomes the selector's
            // result.
            if ((r->sentFlag != 0) != flag && g.host.reportPending)
                return g.host.reportPending(ctx, ctx->mailSystems[g.current].id, r->pending, r->pendingCount);
            return kOk;
        }
        case 51: return StartMailBackground(static_cast<int>(a7), reinterpret_cast<void*>(a11));
        case 52:
            return ScanInboxForUpdates(static_cast<int16_t>(a7), static_cast<int16_t>(a8),
                                       reinterpret_cast<const char*>(a3), reinterpret_cast<const char*>(a4),
                                       reinterpret_cast<int32_t*>(a5));
        // Selectors without a case succeed and do nothing.
        default: return kOk;
    }
}

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // LoadString needs this handle to look in the module's own table, so it is stored before any
    // selector can ask for a text.
    if (reason == DLL_PROCESS_ATTACH) G().instance = instance;
    return TRUE;
}

}  // namespace
}  // namespace mailbridge

// The way in for the host. No exception may cross this C boundary, so each one becomes a return
// code here; running out of memory also shows the host's message.
extern "C" intptr_t CallCode(intptr_t selector, mailbridge::HostContext* context, intptr_t a3, intptr_t a4, intptr_t a5,
                             intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t /*a10*/, intptr_t a11,
                             intptr_t a12) {
    try {
        // The selector is cut to 16 unsigned bits: 0x10002 runs selector 2, while -1 becomes 65535
        // and ends in the default case.
        return mailbridge::Dispatch(static_cast<uint16_t>(selector), context, a3, a4, a5, a6, a7, a8, a9, a11, a12);
    } catch (const std::bad_alloc&) {
        // Dispatch stores the context before it does anything that can throw, so the message goes
        // to the host context of this call.
        mailbridge::HostMessage(mailbridge::H_NO_MEMORY);
        return mailbridge::kNoMemory;
    } catch (...) {
        return mailbridge::kFailed;
    }
}

namespace {

const Win32ExportEntry kExports[] = {{100, "CallCode", WIN32_EXPORT_PROC(CallCode)}};

// Read through Str, so each text must stay at the id that internal.h gives it. Entry names must
// also agree with the slots: 3533 is VIMStatusText here and the slot Report calls. Texts with
// placeholders are meant for Format, which fills "%s" and "%d" only.
const Win32StringEntry kStrings[] = {
    {3500, "VIM32.DLL"},
    {3501, "VIMInitialize"},
    {3502, "VIMOpenSession"},
    {3503, "VIMGetDefaultSessionInfo"},
    {3504, "VIMCloseSession"},
    {3505, "VIMTerminate"},
    {3506, "VIMEnumerateAddressBooks"},
    {3507, "VIMOpenAddressBook"},
    {3508, "VIMEnumerateAddressBookEntries"},
    {3509, "VIMGetABEntryAttributes"},
    {3510, "VIMCloseAddressBook"},
    {3511, "VIMCreateMessage"},
    {3512, "VIMSetMessageHeader"},
    {3513, "VIMSetMessageRecipient"},
    {3514, "VIMSetMessageItem"},
    {3515, "VIMSendMessage"},
    {3516, "VIMCloseMessage"},
    {3517, "VIMEnumerateMessages"},
    {3518, "VIMOpenMessageContainer"},
    {3519, "VIMCloseMessageContainer"},
    {3520, "VIMRemoveMessage"},
    {3521, "VIMOpenMessage"},
    {3522, "VIMOpenMessageItem"},
    {3523, "VIMCloseMessageItem"},
    {3524, "VIMEnumerateMessageItems"},
    {3525, "VIMGetMessageHeader"},
    {3526, "VIMGetMessageItem"},
    {3527, "VIMMarkMessageAsRead"},
    {3528, "VIMEnumerateMessageRecipients"},
    {3529, "VIMReadMessageItem"},
    {3530, "VIMEnumerateMsgAttrValues"},
    {3531, "VIMSetMessageCategory"},
    {3532, "VIMRemoveMessageCategory"},
    {3533, "VIMStatusText"},
    {3534, "VIMQueryCapability"},
    {3535, "cc:Mail"},
    {3540, "Lotus Notes"},
    {3541, "Cannot move a message into the Inbox."},
    {3542, "Messages cannot be copied from the Inbox. Do you want to move the message instead?"},
    {3543,
     "Cannot open/find cc:Mail (VIM.DLL).\n\nPlease make sure VIM.DLL is in your path and is the correct version."},
    {3544, "Message body too big for %s - message will be clipped."},
    {3545, "%s can only send %d attachments per message. Please remove some attachments."},
    {3546, "cc:Mail"},
    {3547, "LastLoginMode"},
    {3548, "Mobile"},
    {3549, "Zel"},
    {3550, "Activate cc:Mail Background to connect with the post office?"},
    {3551, "RoutWndClass"},
    {3552, "ProgramPath"},
    {3553, "\\CCMOBILE"},
    {3554, "VIMQueryNewMessages"},
    {3555, "VIMQueryUnreadMailCount"},
    {3556, " at "},
    {3557, "Logging off of "},
    {3558, "Sending Message"},
    {3559, "message successfully sent."},
    {3561, "Subject: "},
    {3562, "Zel"},
    {3563, "TEXT"},
    {3564, "GROUP"},
    {3565, "Cannot send message: Error with an attachment."},
    {3566, "%s has a limit of %d characters for the subject - subject line will be clipped."},
    {3567, "Low"},
    {3568, "Normal"},
    {3569, "High"},
    {3570, "untitled"},
    {3571, "Saving file: "},
    {3590, "Searching for Zel database updates..."},
    {3591, "cc:Mail"},
    {3592, "Zel cannot find the file %s."},
    {3593, "Folders not supported in this version of VIM."},
    {3594, "Error getting folder list."},
};

}  // namespace

// Hands both tables and DllMain to the win32 layer, which is how a text added above becomes
// visible to LoadString.
WIN32_PLUGIN_EXPORTS(kExports, kStrings, mailbridge::DllMain);
