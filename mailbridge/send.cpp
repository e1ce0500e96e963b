// Sending the host's message, the pending recipients, and the address books.
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

namespace mailbridge {

namespace {

// Sends the host's current message through VIM and lists, counts and rewrites address book entries
// for the host. AddPending builds the recipient list that SendNow later walks; QueuedSend may call
// SendVimMessage, which wraps SendNow in the host's status display. The book functions share the
// handle that OpenBook sets and CloseBook clears, along with g.pageStarts, whose positions mean
// something only for that handle. Buffers owns the temporary blocks of the listing functions and
// releases them when it goes out of scope. State is reached through G(), and each host callback is
// tested for null before it is called.
struct Buffers {  // frees what an operation allocated, on every path
    std::vector<void*> blocks;
    void* Add(long size) {
        void* p = WeftNewPointer(size);
        if (p) blocks.push_back(p);
        return p;
    }
    ~Buffers() {
        for (void* p : blocks) WeftDisposePointer(p);
    }
};

// A line that fits comes back whole; a longer one ends up one character under the limit. With most
// = 80, a line of 80 stays as it is, while one of 81 becomes 76 characters plus three dots, 79 in
// all. The limit has to be at least 4, because most - 4 is unsigned and would wrap.
std::string Clip(const std::string& line, size_t most) {
    return line.size() <= most ? line : line.substr(0, most - 4) + "...";
}

// Builds one VIM message step by step: recipients, subject, priority, body, attachments, then the
// send itself. The first step that fails abandons the whole message. SendVimMessage has already
// checked index and the loaded library, and nothing here checks them again.
int SendNow(int index) {
    State& g = G();
    MailRecord* r = g.record;
    HostContext* ctx = g.context;
    auto create = g.vim.Get<vim::CreateMessageProc>(3511);
    auto header = g.vim.Get<vim::SetMessageHeaderProc>(3512);
    auto recipient = g.vim.Get<vim::SetMessageRecipientProc>(3513);
    auto item = g.vim.Get<vim::SetMessageItemProc>(3514);
    auto send = g.vim.Get<vim::SendMessageProc>(3515);
    auto close = g.vim.Get<vim::CloseMessageProc>(3516);
    auto query = g.vim.Get<vim::QueryCapabilityProc>(3534);

    vim::Handle message = 0;
    vim::Status s = create(r->session, "VIM_MAIL", &message);
    if (s != vim::kOk) {
        Report(s, H_CREATE_MESSAGE);
        return kFailed;
    }
    // From here until the send succeeds, each failing exit goes through this, so that an
    // unfinished message does not stay open in VIM. A failed create returns earlier because there
    // is no handle to close yet.
    auto fail = [&]() {
        (void)close(message);  // the failure is what the user hears about
        return kFailed;
    };
    if (!g.host.mayGoAhead || g.host.mayGoAhead(ctx, 1) == 0) {
        HostMessage(H_NO_RECIPIENTS);
        return fail();
    }
    std::string at = Str(S_AT);
    for (int i = 0; i < r->pendingCount; ++i) {
        PendingRecipient& p = r->pending[i];
        // Kind 2 is Cc and 3 is Bcc; other values fall back to To.
        int32_t cls = p.kind == 2 ? vim::kClassCc : p.kind == 3 ? vim::kClassBcc : vim::kClassTo;
        // The address is used only when it contains the S_AT text; otherwise VIM gets the plain
        // name and has to look it up.
        bool address = std::strstr(p.address, at.c_str()) != nullptr;
        s = recipient(message, cls, address ? vim::kFormAddress : vim::kFormName, address ? p.address : p.name);
        // An ambiguous name counts as accepted and the loop goes on. A name that is not found goes
        // to the host's callback with its pending entry instead of through Report, and it still
        // ends the send.
        if (s == vim::kOk || s == vim::kAmbiguous) continue;
        if (s == vim::kNotFound) {
            if (g.host.notFound) g.host.notFound(ctx, &p);
        } else {
            Report(s, H_RECIPIENT);
        }
        return fail();
    }
    const char* subject = ctx->subject ? ctx->subject : "";
    int32_t subject_length = static_cast<int32_t>(std::strlen(subject));
    if (subject_length > r->subjectSize)
        WeftStopAlert(Format(Str(S_SUBJECT_CLIPPED), r->displayName, r->subjectSize).c_str());
    if ((s = header(message, vim::kAttrSubject, subject_length, subject)) != vim::kOk) {
        Report(s, H_SUBJECT);
        return fail();
    }
    // Values other than 0 and 2 become 1, so a stray 7 is sent as 1. The variable is 16 bits wide
    // because its size is passed along with its address.
    int16_t priority = ctx->priority == 0 ? 0 : ctx->priority == 2 ? 2 : 1;
    // The || stops at the first failing call, so s still holds that call's status when it is
    // reported.
    if ((s = header(message, vim::kAttrPriority, sizeof priority, &priority)) != vim::kOk ||
        (s = header(message, vim::kAttrValue79, sizeof ctx->value79, &ctx->value79)) != vim::kOk) {
        Report(s, H_SUBJECT);
        return fail();
    }

    const char* body = ctx->body ? ctx->body : "";
    int32_t body_length = static_cast<int32_t>(std::strlen(body));
    int32_t limit = 0;
    // A limit counts only if the query succeeds and gives a value of zero or more that is below
    // the body length. With a limit of 30000 and a body of 40000, the user is warned and the first
    // 30000 bytes are sent; if the query fails, the full length is kept.
    if (query(vim::kCapBodyLimit, sizeof limit, &limit) == vim::kOk && limit >= 0 && limit < body_length) {
        WeftStopAlert(Format(Str(S_BODY_TOO_BIG), r->displayName).c_str());
        body_length = limit;
    }
    WeftFileSpec body_file = {};
    bool made_file = false;
    auto remove_body = [&]() {
        if (made_file) (void)WeftDeleteFile(&body_file);  // a scratch file; nothing to tell
    };
    // Bodies of up to 5000 bytes are passed from memory; from 5001 they travel through a scratch
    // file.
    if (body_length > 5000) {
        int f = -1;
        // This becomes true only when the name was found and the file was created, so remove_body
        // does not delete a file that this call did not make.
        made_file = WeftCreateUniqueFileName(nullptr, &body_file) && WeftCreateFile(&body_file) == 0;
        if (made_file) f = WeftOpenFile(&body_file, WEFT_OPEN_WRITE | WEFT_OPEN_SHARED);
        // A short write counts as a failure, so a truncated file is not handed to VIM. The file is
        // closed before item is given its path. Any trouble with the file turns into kFailure and
        // is reported below like a refused body.
        bool written = f > 0 && WeftWriteFile(f, body, body_length) == body_length;
        if (f > 0) (void)WeftCloseFile(f);  // a short write is caught above
        s = written ? item(message, vim::kClassText, "VIM_UNWRAPPED_TEXT", "", vim::kItemFile,
                           static_cast<int32_t>(std::strlen(body_file.path)), body_file.path)
                    : vim::kFailure;
    } else {
        s = item(message, vim::kClassText, "VIM_UNWRAPPED_TEXT", "", vim::kItemMemory, body_length, body);
    }
    // The deletion comes before the status test, so that the failing return does not leave the
    // scratch file behind.
    remove_body();
    if (s != vim::kOk) {
        Report(s, H_BODY);
        return fail();
    }

    if (ctx->attachmentCount > 0) {
        // Too many attachments stop the send altogether; the list is not cut down to the permitted
        // number.
        if (ctx->attachmentCount > r->maxAttachments) {
            WeftStopAlert(Format(Str(S_TOO_MANY_ATTACHMENTS), r->displayName, r->maxAttachments).c_str());
            return fail();
        }
        std::string record_type = Str(S_TYPE_RECORD), group_type = Str(S_TYPE_GROUP);
        for (int i = 0; i < ctx->attachmentCount; ++i) {
            AttachmentEntry& a = ctx->attachments[i];
            // The fields come from the host, so each gets a final zero before it is compared or
            // measured as a string.
            a.type[sizeof a.type - 1] = a.name[sizeof a.name - 1] = a.path[sizeof a.path - 1] = '\0';
            // An empty path is acceptable only for the record and group types, whose file the host
            // produces on demand, answering 0 for success. The new path is stored in the host's
            // own entry, so the entry is changed after this call.
            if (a.path[0] == '\0') {
                if (record_type == a.type || group_type == a.type) {
                    char path[MAX_PATH] = {};
                    if (!g.host.produceAttachment || g.host.produceAttachment(ctx, a.hostValue, a.type, path) != 0) {
                        WeftStopAlert(Str(S_ATTACHMENT_ERROR).c_str());
                        return fail();
                    }
                    CopyField(a.path, path);
                } else {
                    HostMessage(H_VIM_ERROR);
                    return fail();
                }
            }
            std::string name = a.name;
            if (name.empty()) {
                std::string path = a.path;
                // Without a given name, the part after the last backslash, slash or colon is used:
                // "C:\DOCS\A.TXT" and "C:A.TXT" both give "A.TXT". A path with no separator is
                // used whole.
                size_t slash = path.find_last_of("\\/:");
                name = slash == std::string::npos ? path : path.substr(slash + 1);
            }
            s = item(message, vim::kClassAttachment, "", name.c_str(), vim::kItemFile,
                     static_cast<int32_t>(std::strlen(a.path)), a.path);
            if (s != vim::kOk) {
                WeftStopAlert(Str(S_ATTACHMENT_ERROR).c_str());
                return fail();
            }
        }
    }
    if ((s = send(message)) != vim::kOk) {
        Report(s, H_SEND);
        return fail();
    }
    // The message belongs to VIM once sent.
    if (LoginMode() == 1) ctx->mailSystems[index].mobileSent = 1;
    // QueuedSend tests this flag and returns at once when it is set, so the same message is not
    // sent a second time. It is set only after VIM has accepted the message.
    r->sentFlag = 1;
    char text[512] = {};
    if (g.host.writeSystemName) g.host.writeSystemName(ctx, ctx->mailSystems[index].id, text);
    text[sizeof text - 1] = '\0';
    std::string line = std::string(text) + " " + Str(S_SENT);
    // Reports steps 2, 3 and 4, with a wait after 2 and 3 only; step 4 is followed directly by the
    // status line.
    for (int step = 2; step <= 4; ++step) {
        if (g.host.progress) g.host.progress(step);
        if (step < 4) Wait(1000);
    }
    if (g.host.statusLine) g.host.statusLine(line.c_str());
    Wait(1000);
    if (g.host.sent) g.host.sent(ctx, r->pending, r->pendingCount);
    return kOk;
}

}  // namespace

// Checks what SendNow relies on, then shows the status display around it. The result is held in a
// variable so that the cursor and the display are restored after a failure as well as after a
// success.
int SendVimMessage(int index) {
    State& g = G();
    MailRecord* r = g.record;
    HostContext* ctx = g.context;
    if (index < 0 || index >= ctx->mailSystemCount || !r->library) return kFailed;
    WeftSetCursor(WEFT_CURSOR_BUSY);
    // When the host agrees to go ahead but no recipient is pending for VIM, there is nothing to
    // send: the record is marked as sent and the call succeeds without creating a message.
    if (g.host.mayGoAhead && g.host.mayGoAhead(ctx, 1) != 0 && r->pendingCount == 0) {
        r->sentFlag = 1;
        WeftSetCursor(WEFT_CURSOR_ARROW);
        return kOk;
    }
    StatusRecord status = {};
    CopyField(status.title, Str(S_SENDING).c_str());
    // The prefix counts towards the 80 characters, so a long prefix leaves less of the subject
    // visible.
    CopyField(status.line, Clip(Str(S_SUBJECT_PREFIX) + (ctx->subject ? ctx->subject : ""), 80).c_str());
    status.value200 = 4;
    status.value204 = 1;
    status.value212 = 0;
    if (g.host.beginStatus) g.host.beginStatus(&status);
    Wait(1000);
    WeftSetCursor(WEFT_CURSOR_ARROW);
    int result = SendNow(index);
    WeftSetCursor(WEFT_CURSOR_ARROW);
    if (g.host.endDisplay) g.host.endDisplay();
    return result;
}

// Returns at once when nothing is pending or the message has been sent. A zero answer from
// mustSendNow leads to an immediate attempt; if that fails, or the answer is not zero, or there is
// no such callback, the host's queue takes over and its answer is returned.
int QueuedSend(int value, int index) {
    State& g = G();
    MailRecord* r = g.record;
    HostContext* ctx = g.context;
    if (r->pendingCount == 0 || r->sentFlag) return kOk;
    int id = ctx->mailSystems[g.current].id;
    if (g.host.mustSendNow && g.host.mustSendNow(ctx, id, value, 1) == 0 && SendVimMessage(index) == kOk) return kOk;
    if (g.host.beforeQueuedSend) g.host.beforeQueuedSend(ctx, 1);
    return g.host.queuedSend ? g.host.queuedSend(ctx, id, value, 0, 1) : kOk;
}

// Grows the list by one entry by building a larger block and swapping it in. If memory runs out,
// the old list and its count stay as they were. Entries are copied as raw bytes, so
// PendingRecipient must stay a plain structure.
int AddPending(const char* name, const char* address, int kind, int argument, int32_t value) {
    MailRecord* r = G().record;
    auto* grown = static_cast<PendingRecipient*>(WeftNewPointer((r->pendingCount + 1) * sizeof(PendingRecipient)));
    if (!grown) {
        HostMessage(H_NO_MEMORY);
        return kNoMemory;
    }
    if (r->pendingCount) std::memcpy(grown, r->pending, r->pendingCount * sizeof(PendingRecipient));
    PendingRecipient& p = grown[r->pendingCount];
    CopyField(p.name, name);
    CopyField(p.address, address);
    p.value = value;
    p.argument = static_cast<int16_t>(argument);
    p.kind = static_cast<int16_t>(kind);
    p.cleared = 0;
    // The old block is released only after name and address have been copied, so a caller may pass
    // pointers into an existing entry.
    WeftDisposePointer(r->pending);
    r->pending = grown;
    ++r->pendingCount;
    return kOk;
}

// Opening twice is harmless: a non-zero handle means the book is open and is kept. After a failure
// the handle is set back to 0, because the other functions take any other value for an open book.
int OpenBook() {
    State& g = G();
    MailRecord* r = g.record;
    if (r->book) return kOk;
    const char* name = g.context->addressBookName ? g.context->addressBookName : "";
    vim::Status s = r->library ? g.vim.Get<vim::OpenAddressBookProc>(3507)(r->session, name, &r->book) : vim::kFailure;
    if (s != vim::kOk) {
        r->book = 0;
        Report(s, H_OPEN_BOOK);
        return kFailed;
    }
    // Remembered page positions belong to the book that was open before and would lead mode 3 of
    // ListEntries astray.
    g.pageStarts.clear();
    return kOk;
}

// The handle is forgotten even when VIM refuses to close it, so the next OpenBook starts afresh.
// With no book open this succeeds.
int CloseBook() {
    State& g = G();
    MailRecord* r = g.record;
    int status = kOk;
    if (r->book) {
        vim::Status s = g.vim.Get<vim::CloseAddressBookProc>(3510)(r->book);
        if (s != vim::kOk) {
            Report(s, H_CLOSE_BOOK);
            status = kFailed;
        }
    }
    r->book = 0;
    g.pageStarts.clear();
    return status;
}

// On entry count is the number of names wanted, on success the number delivered. Mode 0 starts
// from the beginning, mode 2 from the given position, and other modes carry on from where
// g.bookPosition was left.
int ListBooks(int16_t* count, int mode, const vim::Position* from, HGLOBAL names, vim::Position* more) {
    State& g = G();
    if (!count || *count <= 0 || !g.record->library) return kFailed;
    Buffers buffers;
    auto* block = static_cast<char*>(buffers.Add(*count * 256L));
    if (!block) {
        HostMessage(H_NO_MEMORY);
        return kNoMemory;
    }
    if (mode == 0) g.bookPosition = 0;
    if (mode == 2 && from) g.bookPosition = *from;
    int32_t got = *count, more_flag = 0;
    vim::Status s = g.vim.Get<vim::EnumerateAddressBooksProc>(3506)(g.record->session, &g.bookPosition, 1,
                                                                    vim::kAttrBookName, 256, block, &got, &more_flag);
    // This passes on VIM's flag that more books follow, unlike ListEntries, which returns a
    // position through the same kind of parameter.
    if (more) *more = static_cast<vim::Position>(more_flag);
    if (s != vim::kOk) {
        Report(s, H_BOOKS);
        return kFailed;
    }
    auto* out = static_cast<char*>(WeftLockHandle(names));
    long room = WeftGetHandleSize(names) / kBookNameStride;
    // The smallest of what VIM returned, what was asked for and what fits in the host's block
    // wins: 15 returned, 20 asked and room for 12 gives 12. A negative count becomes 0.
    got = std::max(0, std::min<int32_t>(got, std::min<long>(room, *count)));
    for (int i = 0; i < got; ++i) CopyField(out + i * kBookNameStride, kBookNameStride, block + i * 256);
    if (out) GlobalUnlock(names);
    *count = static_cast<int16_t>(got);
    return kOk;
}

// Asks for one entry first to recognise an empty book. Flavour 2 can then give the total as an
// attribute; other flavours are counted in pages of 100, so 250 entries add up as 100 + 100 + 50.
// The position is local, so a listing in progress through g.entryPosition is not disturbed.
int CountEntries(int16_t* count) {
    State& g = G();
    MailRecord* r = g.record;
    if (!count || !r->book) return kFailed;
    auto enumerate = g.vim.Get<vim::EnumerateAddressBookEntriesProc>(3508);
    vim::Position position = 0;
    int32_t got = 1, more = 0;
    vim::Status s = enumerate(r->book, &position, vim::kAttrEntryRef, 0, nullptr, nullptr, &got, &more);
    if (s != vim::kOk) {
        Report(s, H_ENTRIES);
        return kFailed;
    }
    if (got == 0) {
        *count = 0;
        return kOk;
    }
    int32_t total = 0;
    if (g.flavour == 2) {
        position = 0;
        got = 1;
        s = enumerate(r->book, &position, vim::kAttrEntryCount, sizeof total, &total, nullptr, &got, &more);
    } else {
        position = 0;
        do {
            got = 100;
            s = enumerate(r->book, &position, vim::kAttrEntryRef, 0, nullptr, nullptr, &got, &more);
            // An empty page also ends the loop, even if VIM still claims that more follows;
            // otherwise it could run for ever.
            if (s == vim::kOk) total += got;
        } while (s == vim::kOk && more && got > 0);
    }
    *count = static_cast<int16_t>(std::min<int32_t>(total, INT16_MAX));
    return s == vim::kOk ? kOk : kFailed;
}

// Modes 4 and 5 only rewrite the first entry's text and need no open book. The other modes list up
// to count entries from the book, and mode 7 lists addresses instead of names. The names go into
// buffers that the host's entries already point to, each with room for kEntryNameSize.
int ListEntries(int16_t* count, int mode, const vim::Position* from, HGLOBAL entries, vim::Position* more) {
    State& g = G();
    MailRecord* r = g.record;
    if (!count || *count <= 0 || !entries) return kFailed;
    auto* out = static_cast<HostNameEntry*>(WeftLockHandle(entries));
    if (!out) return kFailed;
    // Unlocks the host's block on each return below.
    struct Unlock {
        HGLOBAL h;
        ~Unlock() { GlobalUnlock(h); }
    } unlock{entries};
    std::string at = Str(S_AT);
    if (mode == 4 || mode == 5) {
        std::string text = out[0].name ? out[0].name : "";
        if (mode == 4) {
            // name, " at ", post office
            out[0].kind = 4;
            size_t sep = text.find(at);
            std::string name = sep == std::string::npos ? text : text.substr(0, sep);
            // r->postOffice begins with the separator itself, so its length is skipped here. With
            // " at HQ" stored, "Ann Lee" becomes "Ann Lee at HQ"; a post office already in the
            // text wins over the stored one.
            std::string po = r->postOffice[0] ? r->postOffice + at.size() : "";
            if (sep != std::string::npos) po = text.substr(sep + at.size());
            text = name + at + po;
        } else if (out[0].kind != 8) {
            // Turns "Lee, Ann at HQ" into "Ann Lee at HQ". The location is split off first, so
            // that a comma inside it is not taken for the one between the names. Text without ", "
            // stays as it is, and kind 8, an address, is left alone.
            size_t at_pos = text.find(at);
            std::string location = at_pos == std::string::npos ? "" : text.substr(at_pos);
            std::string names = text.substr(0, at_pos);
            size_t comma = names.find(", ");
            if (comma != std::string::npos) text = names.substr(comma + 2) + " " + names.substr(0, comma) + location;
        }
        CopyField(out[0].name, kEntryNameSize, text.c_str());
        *count = 1;
        return kOk;
    }
    if (!r->book) return kFailed;
    int n = *count;
    Buffers buffers;
    auto* names = static_cast<char*>(buffers.Add(n * 1025L));
    auto* positions = static_cast<vim::Position*>(buffers.Add(n * static_cast<long>(sizeof(vim::Position))));
    auto* attrs = static_cast<char*>(buffers.Add(1028));
    auto* location = static_cast<char*>(buffers.Add(257));
    if (!names || !positions || !attrs || !location) {
        HostMessage(H_ENTRIES);
        return kNoMemory;
    }
    auto enumerate = g.vim.Get<vim::EnumerateAddressBookEntriesProc>(3508);
    int32_t got = 0, more_flag = 0;
    int32_t attribute = mode == 7 ? vim::kAttrEntryAddress : vim::kAttrEntryName;
    switch (mode) {
        case 0: g.entryPosition = 0; break;
        case 2:
            if (from) g.entryPosition = *from;
            break;
        case 3: {
            // In mode 3 from points to a 16-bit entry index, not to a position. Index 37 gives
            // page 3, so the listing starts at entry 30.
            int page = from ? static_cast<int>(*reinterpret_cast<const int16_t*>(from)) / 10 : 0;
            if (g.pageStarts.empty()) g.pageStarts.push_back(0);
            // Walks on from the last known page in steps of ten and remembers each start, so later
            // jumps need not repeat the walk. With 25 entries the starts are 0, 10 and 20; asking
            // for page 5 stops at the short page, and the listing begins at the last known start.
            while (static_cast<int>(g.pageStarts.size()) <= page) {
                vim::Position p = g.pageStarts.back();
                got = 10;
                if (enumerate(r->book, &p, vim::kAttrEntryRef, 0, nullptr, nullptr, &got, &more_flag) != vim::kOk ||
                    got < 10)
                    break;
                g.pageStarts.push_back(p);
            }
            g.entryPosition = g.pageStarts[std::min<size_t>(page, g.pageStarts.size() - 1)];
            break;
        }
        case 6:
        case 7:
            // Here more is read as well as written: it brings in the position to resume from and
            // later receives the next one.
            if (more) g.entryPosition = *more;
            break;
        default: break;
    }
    got = n;
    vim::Status s = enumerate(r->book, &g.entryPosition, attribute, 1025, names, positions, &got, &more_flag);
    if (s != vim::kOk) {
        if (out[0].name) out[0].name[0] = '\0';
        Report(s, H_ENTRIES);
        return kFailed;
    }
    got = std::max(0, std::min(got, n));
    long room = WeftGetHandleSize(entries) / static_cast<long>(sizeof(HostNameEntry));
    got = std::min<int32_t>(got, room);
    auto attributes = g.vim.Get<vim::GetABEntryAttributesProc>(3509);
    for (int i = 0; i < got; ++i) {
        int32_t type = 0;
        std::memset(attrs, 0, 1028);
        std::memset(location, 0, 257);
        vim::AttrDesc want[] = {{vim::kAttrEntryType, sizeof type, &type},
                                {vim::kAttrEntryName, 1028, attrs},
                                {vim::kAttrEntryLocation, 257, location}};
        (void)attributes(r->book, positions[i], nullptr, 3, want);  // an entry without them keeps its listed name
        attrs[1027] = location[256] = '\0';
        // The length is capped at 1024, in case VIM filled a slot without a closing zero.
        std::string name(names + i * 1025, strnlen(names + i * 1025, 1024));
        std::string loc = location;
        int16_t kind = 1;
        bool unknown = false;
        if (attribute == vim::kAttrEntryAddress) {
            kind = 8;
        } else if (g.flavour == 1) {
            // The two flavours number their entry types differently and differ in whether the
            // location brings its own separator. Here "Sales" with location "HQ" becomes "Sales at
            // HQ", and type 112 loses everything from the separator on; the other branch appends
            // location or post office directly.
            switch (type) {
                case 45: kind = 2; break;
                case 97: kind = 4; break;
                case 112: kind = 3, name = name.substr(0, name.find(at)); break;
                case 259:
                    kind = 6;
                    if (!loc.empty()) name += at + loc;
                    break;
                case 260: kind = 5; break;
                default: unknown = true; break;
            }
        } else {
            switch (type) {
                case 45: kind = 2, name += loc; break;
                case 258:
                    kind = 4;
                    if (r->postOffice[0]) name += r->postOffice;
                    break;
                case 259: kind = 6, name += loc; break;
                case 260: kind = 5, name += loc; break;
                case 273:
                case 274: kind = 3; break;
                default: unknown = true; break;
            }
        }
        // A type missing from the table is still listed, with kind 1 and a visible mark: "Bob"
        // appears as "BobUNKNOWN".
        if (unknown) name += "UNKNOWN";
        if (out[i].name) CopyField(out[i].name, kEntryNameSize, name.c_str());
        out[i].kind = kind;
    }
    *count = static_cast<int16_t>(got);
    if (more) *more = g.entryPosition;
    return kOk;
}

}  // namespace mailbridge
