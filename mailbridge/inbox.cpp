// The inbox and folders: message records, removing, marking, saving and
// moving messages, and the scan for database updates with the unread count.
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

namespace mailbridge {

namespace {

// Null gives false here; callers for which a null folder means the inbox test for that themselves.
bool IsInbox(const char* folder) { return folder && EqualNoCase(folder, HostStr(H_INBOX)); }

// Cuts the post office off only as an exact, case-sensitive ending: with " at HQ" set, "Ann at HQ"
// becomes "Ann". The empty post office that binding leaves changes nothing.
std::string StripPostOffice(std::string address) {
    const char* po = G().record->postOffice;
    size_t n = std::strlen(po);
    if (n && address.size() >= n && address.compare(address.size() - n, n, po) == 0) address.resize(address.size() - n);
    return address;
}

// The length is bounded one byte short of the record's end, so an address without a terminator is
// not read past the record.
std::string AddressOf(const char* person) {
    return std::string(person + vim::kAddressOffset,
                       strnlen(person + vim::kAddressOffset, vim::kPersonRecordSize - vim::kAddressOffset - 1));
}

// Takes two packed words, the date and then the time, where all ones means absent. No date gives
// an empty text, and no time gives the date alone. The buffer must hold kDateTextSize bytes.
void DateText(const uint32_t* date, char* out) {
    if (!out) return;
    out[0] = '\0';
    if (date[0] == 0xFFFFFFFFu) return;
    // The upper 16 bits and the two low bytes fill the first three fields: 0x07CC0314 gives 1996,
    // 3 and 20.
    WeftDateTime when = {static_cast<int16_t>(date[0] >> 16),
                         static_cast<int16_t>((date[0] >> 8) & 0xFF),
                         static_cast<int16_t>(date[0] & 0xFF),
                         0,
                         0,
                         0};
    char day[32] = {}, time[32] = {};
    WeftDateTimeToString(&when, "MDdDyy", day, sizeof day);
    std::string text = day;
    // The hour is in the top byte and the minute in the next: 0x0E1E0000 is 14:30. The lower 16
    // bits are not used.
    if (date[1] != 0xFFFFFFFFu) {
        when.minute = static_cast<int16_t>((date[1] >> 16) & 0xFF);
        when.hour = static_cast<int16_t>((date[1] >> 24) & 0xFF);
        WeftGetTimeString(&when, time, sizeof time);
        text += std::string(" ") + time;
    }
    CopyField(out, kDateTextSize, text.c_str());
}

// Closes the message on every way out of a scope, early returns and continue included. Zero means
// nothing to close, so callers put the handle back to zero after a failed open.
struct Message {
    vim::Handle handle = 0;
    ~Message() {
        if (handle) (void)G().vim.Get<vim::CloseMessageProc>(3516)(handle);  // read only
    }
};

// Builds one "; "-separated list in the host's buffer, fetching recipients ten at a time and
// asking the host for more room as needed. If the host cannot give room, the entries already
// written stay, with their terminator.
void AppendRecipients(MessageRecord& m, uint32_t flag, int32_t cls, vim::Handle message) {
    State& g = G();
    char** list = flag == kWantTo ? &m.to : flag == kWantCc ? &m.cc : &m.bcc;
    int32_t* capacity = flag == kWantTo   ? &g.context->toCapacity
                        : flag == kWantCc ? &g.context->ccCapacity
                                          : &g.context->bccCapacity;
    if (!*list || *capacity <= 0) return;
    (*list)[0] = '\0';
    size_t length = 0;
    std::vector<char> people(10 * vim::kPersonRecordSize);
    vim::Position position = 0;
    int32_t got = 0, more = 1;
    auto enumerate = g.vim.Get<vim::EnumerateMessageRecipientsProc>(3528);
    bool first = true;
    while (more) {
        if (enumerate(message, cls, &position, 10, vim::kPersonRecordSize, people.data(), &got, &more) != vim::kOk)
            break;
        // The buffer holds ten records, so the loop stops there whatever count the library
        // reports.
        for (int i = 0; i < got && i < 10; ++i) {
            std::string entry = std::string(first ? "" : "; ") + Str(S_CCMAIL) +
                                "::" + StripPostOffice(AddressOf(people.data() + i * vim::kPersonRecordSize));
            // The 7 bytes of slack cover the terminator and a little more: with capacity 100 and
            // length 80, an entry of 12 fits (99) and one of 13 makes the list grow (100). The
            // cast keeps the comparison signed.
            while (static_cast<int64_t>(length + entry.size() + 7) >= *capacity) {
                int32_t before = *capacity;
                // Capacity must really rise, or a host that reports success without growing the
                // list would keep this loop running forever. The callback gets the address of the
                // list pointer, so *list is read again afterwards.
                if (!g.host.growList || g.host.growList(g.context, list, static_cast<int>(flag), -1) != 0 ||
                    *capacity <= before)
                    return;
            }
            std::memcpy(*list + length, entry.c_str(), entry.size() + 1);
            length += entry.size();
            first = false;
        }
        // An empty batch ends the listing even when the library says there is more, since going on
        // might never finish.
        if (got <= 0) break;
    }
}

// Fills one record from an open message. With `whole` set, as for a single message read by
// reference, sender, date, subject and unread state are read from the header too; otherwise
// ReadMessages has already copied them from its listing. The remaining parts follow the flags.
void FillFromMessage(MessageRecord& m, uint32_t flags, vim::Handle message, bool whole) {
    State& g = G();
    if (whole) {
        std::vector<char> originator(vim::kPersonRecordSize);
        // All ones is the absent date, so DateText writes an empty text if the library leaves
        // these words alone.
        uint32_t date[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        // The extra byte lets the terminator go after a subject that fills all subjectSize bytes.
        std::vector<char> subject(g.record->subjectSize + 1);
        int16_t unread = 0;
        vim::AttrDesc header[] = {{vim::kAttrOriginator, vim::kPersonRecordSize, originator.data()},
                                  {vim::kAttrDate, sizeof date, date},
                                  {vim::kAttrSubject, g.record->subjectSize, subject.data()},
                                  {vim::kAttrUnread, sizeof unread, &unread}};
        if (g.vim.Get<vim::GetMessageHeaderProc>(3525)(message, 4, header) == vim::kOk) {
            subject.back() = '\0';
            if (m.sender) CopyField(m.sender, kSenderTextSize, StripPostOffice(AddressOf(originator.data())).c_str());
            DateText(date, m.date);
            if (m.subject) CopyField(m.subject, kSubjectTextSize, subject.data());
            m.unread = unread;
        }
    }
    auto items = g.vim.Get<vim::EnumerateMessageItemsProc>(3524);
    std::string record_type = Str(S_TYPE_RECORD), group_type = Str(S_TYPE_GROUP), text_type = Str(S_TYPE_TEXT);
    if (flags & (kWantAttachmentCount | kWantAttachments)) {
        int count = 0;
        // Counts one attachment and, if entries are wanted, writes it too. False means the host
        // had no room and stops both passes below.
        auto add = [&](const char* name, const std::string& type) {
            if (flags & kWantAttachments) {
                // The host is asked for room for count + 1 entries before the entry's address is
                // taken, because it may set or move m.attachments in the call.
                if (!g.host.roomForAttachments || g.host.roomForAttachments(g.context, &m, count + 1) != 0 ||
                    !m.attachments)
                    return false;
                AttachmentEntry& a = m.attachments[count];
                std::memset(&a, 0, sizeof a);
                CopyField(a.name, name);
                CopyField(a.type, type.c_str());
                a.hostValue = -1;
            }
            ++count;
            return true;
        };
        std::vector<vim::ItemDesc> found(10);
        vim::Position position = 0;
        int32_t got = 0, more = 1;
        bool room = true;
        while (more && room &&
               items(message, vim::kClassAttachment, &position, 10, found.data(), &got, &more) == vim::kOk) {
            for (int i = 0; i < got && i < 10 && room; ++i) {
                found[i].name[sizeof found[i].name - 1] = '\0';
                // Type 1 is a record and 3 a group; any other answer, or a host without this
                // callback, makes the attachment text.
                int type = g.host.attachmentType ? g.host.attachmentType(g.context, found[i].name, 0) : 0;
                room = add(found[i].name, type == 1 ? record_type : type == 3 ? group_type : text_type);
            }
            if (got <= 0) break;
        }
        // The second pass lists another item class, so the position and the more flag start over,
        // while count runs on from the first pass.
        position = 0;
        more = 1;
        bool first = true;
        while (more && room && items(message, vim::kClassText, &position, 10, found.data(), &got, &more) == vim::kOk) {
            for (int i = 0; i < got && i < 10 && room; ++i) {
                // The first text item is the message body, which the body step below reads, so it
                // is not an attachment. The flag lives outside the batch loop, so just one item is
                // skipped in all: three text items add two entries.
                if (first) {
                    first = false;
                    continue;
                }
                found[i].name[sizeof found[i].name - 1] = '\0';
                // The temporary string lasts until add returns, which is long enough because add
                // copies the name.
                room = add(found[i].name[0] ? found[i].name : Str(S_UNTITLED).c_str(), text_type);
            }
            if (got <= 0) break;
        }
        if (flags & kWantAttachmentCount) m.attachmentCount = static_cast<int16_t>(count);
    }
    // The body is emptied first, so a message without usable text leaves an empty string and not
    // the text of an earlier one. The buffer must hold kBodyTextSize bytes.
    if ((flags & kWantBody) && m.body) {
        m.body[0] = '\0';
        vim::ItemDesc text = {};
        vim::Position position = 0;
        int32_t got = 0, more = 0;
        if (items(message, vim::kClassText, &position, 1, &text, &got, &more) == vim::kOk && got > 0) {
            text.type[sizeof text.type - 1] = '\0';
            std::string type = text.type;
            // Any other named type leaves the body empty and tells the user; an item with no type
            // is passed over silently.
            if (type == "VIM_TEXT" || type == "VIM_UNWRAPPED_TEXT" || type == "VIM_RTF") {
                int32_t length = 0;
                if (g.vim.Get<vim::GetMessageItemProc>(3526)(message, text.ref, vim::kItemMemory, kBodyTextSize, m.body,
                                                             &length) == vim::kOk) {
                    length = std::max(0, std::min(length, kBodyTextSize));
                    // A text that fills the buffer leaves no place for the terminator, so its last
                    // byte is given up and the user is told that the text was cut.
                    if (length == kBodyTextSize) {
                        HostMessage(H_TRUNCATED);
                        length = kBodyTextSize - 1;
                    }
                    m.body[length] = '\0';
                }
            } else if (!type.empty()) {
                HostMessage(H_BODY_TYPE);
            }
        }
    }
    if (flags & (kWantPriority | kWantValue79)) {
        int16_t priority = 0, value = 0;
        vim::AttrDesc header[] = {{vim::kAttrPriority, sizeof priority, &priority},
                                  {vim::kAttrValue79, sizeof value, &value}};
        // Both values come from one call, so a failure marks both: the priority shows "?" and the
        // other value is 0.
        if (g.vim.Get<vim::GetMessageHeaderProc>(3525)(message, 2, header) != vim::kOk) {
            CopyField(m.priority, "?");
            m.value79 = 0;
        } else {
            // 0 is low and 2 is high; every other number reads as normal.
            CopyField(m.priority, Str(priority == 0 ? S_LOW : priority == 2 ? S_HIGH : S_NORMAL).c_str());
            m.value79 = value;
        }
    }
    if (flags & kWantTo) AppendRecipients(m, kWantTo, vim::kClassTo, message);
    if (flags & kWantCc) AppendRecipients(m, kWantCc, vim::kClassCc, message);
    if (flags & kWantBcc) AppendRecipients(m, kWantBcc, vim::kClassBcc, message);
}

}  // namespace

// Succeeds at once if the container is already open. A caller that wants to leave things as they
// were must look at r->container before calling, as ScanInboxForUpdates does. A missing library is
// reported in the same way as a failed open.
int OpenInbox() {
    State& g = G();
    MailRecord* r = g.record;
    if (r->container) return kOk;
    vim::Status s =
        r->library ? g.vim.Get<vim::OpenMessageContainerProc>(3518)(r->session, nullptr, &r->container) : vim::kFailure;
    if (s != vim::kOk) {
        r->container = 0;
        Report(s, H_OPEN_CONTAINER);
        return kFailed;
    }
    return kOk;
}

int CloseInbox() {
    State& g = G();
    MailRecord* r = g.record;
    if (!r->container) return kOk;
    vim::Status s = g.vim.Get<vim::CloseMessageContainerProc>(3519)(r->container);
    // The handle is dropped before the status is looked at, so a failed close is not tried again
    // with the same handle.
    r->container = 0;
    if (s != vim::kOk) {
        Report(s, H_CLOSE_CONTAINER);
        return kFailed;
    }
    return kOk;
}

// Mode 0 lists from the start, mode 2 reads the one message whose MessageRef is passed in
// position, and other modes go on from the last listing. *count is the number wanted on entry and
// the number delivered on return. The flags of the first record apply to all records.
int ReadMessages(const char* folder, int16_t* count, int mode, intptr_t position, HGLOBAL records, int32_t* more) {
    State& g = G();
    MailRecord* r = g.record;
    if (more) *more = 0;
    if (!count || *count <= 0 || !records || !r->container) return kFailed;
    auto* out = static_cast<MessageRecord*>(WeftLockHandle(records));
    if (!out) return kFailed;
    // Unlocks the records on every return below, the failing ones included.
    struct Unlock {
        HGLOBAL h;
        ~Unlock() { GlobalUnlock(h); }
    } unlock{records};
    // The block's own size also limits the count: 20 asked for in a block with room for 12 gives
    // 12.
    int n = std::min<long>(*count, WeftGetHandleSize(records) / static_cast<long>(sizeof(MessageRecord)));
    std::vector<vim::Ref> refs(n);
    // Each attribute comes back as a table with one row per message: the sender of message i
    // starts at i * 1024 and its subject at i * subjectSize.
    std::vector<char> senders(static_cast<size_t>(n) * 1024), subjects(static_cast<size_t>(n) * r->subjectSize);
    std::vector<uint32_t> dates(static_cast<size_t>(n) * 2, 0xFFFFFFFFu);
    std::vector<int16_t> unread(n);
    uint32_t flags = out[0].flags;
    int32_t got = 0;
    // The position stays in the global state between calls. Mode 2 leaves it alone, so reading one
    // message does not disturb a listing under way.
    if (mode == 0) g.messagePosition = 0;
    if (mode == 2) {
        const auto* ref = reinterpret_cast<const MessageRef*>(position);
        if (!ref) return kFailed;
        refs[0] = ref->ref;
        got = 1;
    } else {
        vim::AttrDesc attrs[] = {{vim::kAttrMessageRef, sizeof(vim::Ref), refs.data()},
                                 {vim::kAttrSender, 1024, senders.data()},
                                 {vim::kAttrSubject, r->subjectSize, subjects.data()},
                                 {vim::kAttrDate, 8, dates.data()},
                                 {vim::kAttrUnread, 2, unread.data()}};
        // A null folder means the inbox. Any other folder is a category, with its name as the
        // value to match.
        bool inbox = !folder || IsInbox(folder);
        got = n;
        int32_t more_flag = 0;
        vim::Status s = g.vim.Get<vim::EnumerateMessagesProc>(3517)(r->container, &g.messagePosition, -1, n, attrs,
                                                                    inbox ? vim::kAttrInbox : vim::kAttrCategory,
                                                                    inbox ? nullptr : folder, &got, &more_flag);
        if (s != vim::kOk) {
            Report(s, H_READ);
            return kFailed;
        }
        if (more) *more = more_flag;
        // The library's count is brought into 0 to n before it is used to index the tables.
        got = std::max(0, std::min(got, n));
    }
    auto open = g.vim.Get<vim::OpenMessageProc>(3521);
    // These parts need the message itself opened. Sender, subject, date and unread state come with
    // the listing, so a plain list opens no messages.
    const uint32_t kNeedsMessage =
        kWantBody | kWantAttachmentCount | kWantPriority | kWantTo | kWantCc | kWantBcc | kWantAttachments;
    for (int i = 0; i < got; ++i) {
        MessageRecord& m = out[i];
        m.contextId = g.context->contextId;
        if ((flags & kWantRef) && m.ref) {
            m.ref->contextId = g.context->contextId;
            m.ref->ref = refs[i];
        }
        if (mode != 2) {
            if ((flags & kWantSender) && m.sender) {
                senders[i * 1024 + 1023] = '\0';
                CopyField(m.sender, kSenderTextSize, &senders[i * 1024]);
            }
            if (flags & kWantDate) DateText(&dates[i * 2], m.date);
            if ((flags & kWantSubject) && m.subject) {
                // The last byte of the row becomes the terminator: with subjectSize 65, row 1
                // starts at 65 and ends at 129.
                subjects[(i + 1) * r->subjectSize - 1] = '\0';
                CopyField(m.subject, kSubjectTextSize, &subjects[i * r->subjectSize]);
            }
            if (flags & kWantUnread) m.unread = unread[i];
        }
        if ((flags & kNeedsMessage) || mode == 2) {
            Message message;
            // One unreadable message does not end the batch: it keeps its listed fields, shows no
            // attachments and still counts in *count.
            if (open(r->container, refs[i], &message.handle) != vim::kOk) {
                message.handle = 0;
                HostMessage(H_READ);
                m.attachmentCount = 0;
                continue;
            }
            FillFromMessage(m, flags, message.handle, mode == 2);
        }
    }
    *count = static_cast<int16_t>(got);
    return kOk;
}

// Uses an optional entry point, so a library without it gets an alert. Mode 0 starts from the
// first folder and other modes continue. The more flag is not passed on; the host sees just the
// number of names delivered in *count.
int ListFolders(int16_t* count, int mode, HGLOBAL names) {
    State& g = G();
    MailRecord* r = g.record;
    auto values = g.vim.Get<vim::EnumerateMsgAttrValuesProc>(3530);
    if (!values) {
        WeftStopAlert(Str(S_NO_FOLDERS).c_str());
        return kFailed;
    }
    if (!count || *count <= 0 || !names) return kFailed;
    std::vector<char> block(static_cast<size_t>(*count) * 64);
    if (mode == 0) g.folderPosition = 0;
    int32_t got = *count, more = 0;
    if (!r->container || values(r->container, vim::kAttrCategory, &g.folderPosition, 1, *count, 64, block.data(), &got,
                                &more) != vim::kOk) {
        WeftStopAlert(Str(S_FOLDER_ERROR).c_str());
        return kFailed;
    }
    auto* out = static_cast<char*>(WeftLockHandle(names));
    long room = WeftGetHandleSize(names) / kFolderNameStride;
    // The smallest of the library's count, the rows the handle can hold and the number asked for
    // wins, and never less than 0.
    got = std::max(0, std::min<int32_t>(got, std::min<long>(room, *count)));
    for (int i = 0; i < got; ++i) {
        // Names arrive in rows of 64 bytes and leave in rows of kFolderNameStride. Row 2 starts at
        // byte 128 and is terminated at 191.
        block[i * 64 + 63] = '\0';
        CopyField(out + i * kFolderNameStride, kFolderNameStride, &block[i * 64]);
    }
    if (out) GlobalUnlock(names);
    *count = static_cast<int16_t>(got);
    return kOk;
}

// In the inbox the message itself is removed, while in a folder it just loses that category.
int RemoveMessage(const char* folder, const MessageRef* ref) {
    State& g = G();
    MailRecord* r = g.record;
    // Starting from failure means that no container, no reference or a missing category entry is
    // reported like a failed call.
    vim::Status s = vim::kFailure;
    if (r->container && ref) {
        if (!folder || IsInbox(folder)) {
            s = g.vim.Get<vim::RemoveMessageProc>(3520)(r->container, ref->ref);
        } else if (auto remove = g.vim.Get<vim::RemoveMessageCategoryProc>(3532)) {
            s = remove(r->container, ref->ref, folder);
        }
    }
    if (s != vim::kOk) {
        Report(s, H_REMOVE);
        return kFailed;
    }
    return kOk;
}

int MarkRead(const MessageRef* ref) {
    State& g = G();
    MailRecord* r = g.record;
    vim::Status s =
        r->container && ref ? g.vim.Get<vim::MarkMessageAsReadProc>(3527)(r->container, ref->ref) : vim::kFailure;
    if (s != vim::kOk) {
        Report(s, H_MARK_READ);
        return kFailed;
    }
    return kOk;
}

// Kind 1 writes the message text to the file through the host's callbacks, and kind 2 has the
// library write the attachment numbered `index`, from 0. Any other kind just beeps, though the
// message is still opened and closed.
int SaveMessage(MessageRecord* record, int kind, int index, int with_header, const WeftFileSpec* file) {
    State& g = G();
    MailRecord* r = g.record;
    if (!record || !record->ref || !file || !r->container) return kFailed;
    std::string text = Str(S_SAVING) + file->path;
    if (g.host.showStatus) g.host.showStatus(g.context, kind == 1 ? H_SAVING_TEXT : H_SAVING, text.c_str());
    Message message;
    vim::Status s = g.vim.Get<vim::OpenMessageProc>(3521)(r->container, record->ref->ref, &message.handle);
    if (s != vim::kOk) {
        message.handle = 0;
        Report(s, H_READ);
        return kFailed;
    }
    if (kind == 1) {
        if (WeftCreateFile(file) != 0) {
            HostMessage(H_CREATE_FAILED);
            return kFailed;
        }
        int f = WeftOpenFile(file, WEFT_OPEN_WRITE | WEFT_OPEN_SHARED);
        if (f <= 0) {
            HostMessage(H_OPEN_FAILED);
            (void)WeftDeleteFile(file);  // the empty file would only mislead
            return kFailed;
        }
        vim::Handle item = 0;
        s = g.vim.Get<vim::OpenMessageItemProc>(3522)(message.handle, vim::kClassText, "VIM_TEXT", vim::kItemFile,
                                                      &item);
        if (s != vim::kOk) {
            (void)WeftCloseFile(f);
            Report(s, H_READ);
            (void)WeftDeleteFile(file);  // as above
            return kFailed;
        }
        // The header has to be written before the first block, since both go to the same open file
        // in sequence.
        if (with_header && g.host.writeHeader)
            (void)g.host.writeHeader(g.context, record, f);  // the text follows anyway
        char block[512];
        int32_t got = 0, more = 1;
        while (more && g.vim.Get<vim::ReadMessageItemProc>(3529)(item, block, sizeof block, &got, &more) == vim::kOk) {
            got = std::max(0, std::min<int32_t>(got, sizeof block));
            // An empty last block is not handed to the host, but an empty block with more to come
            // does not end the reading.
            if (got == 0 && !more) break;
            if (g.host.writeBlock && g.host.writeBlock(g.context, block, got, f) != 0) break;
        }
        (void)g.vim.Get<vim::CloseMessageItemProc>(3523)(item);  // read only
        (void)WeftCloseFile(f);                                  // written through the host's calls
        return kOk;
    }
    if (kind == 2) {
        std::vector<vim::ItemDesc> found(10);
        vim::Position position = 0;
        int32_t got = 0, more = 1, seen = 0;
        while (more && g.vim.Get<vim::EnumerateMessageItemsProc>(3524)(message.handle, vim::kClassAttachment, &position,
                                                                       10, found.data(), &got, &more) == vim::kOk) {
            // `seen` counts the attachments of earlier batches: index 13 is not in a first batch
            // of 10, but with a second batch of 5 it is below 15 and picks found[3].
            if (index < seen + got) {
                int32_t length = 0;
                // For a file target the buffer argument carries the path and the size argument its
                // length. The cast is there because the entry takes a plain char pointer.
                s = g.vim.Get<vim::GetMessageItemProc>(3526)(message.handle, found[index - seen].ref, vim::kItemFile,
                                                             static_cast<int32_t>(std::strlen(file->path)),
                                                             const_cast<char*>(file->path), &length);
                if (s != vim::kOk) {
                    Report(s, H_READ);
                    return kFailed;
                }
                return kOk;
            }
            seen += got;
            if (got <= 0) break;
        }
        // The index lies past the last attachment, or the listing failed before reaching it.
        Report(vim::kNotFound, H_READ);
        return kFailed;
    }
    MessageBeep(0);
    return kOk;
}

// Folders are categories, so moving means setting the new one and then taking the old one away. A
// message moved out of the inbox gets the category and nothing is removed. The inbox itself cannot
// be a target.
int MoveMessage(const MessageRef* ref, const char* from, const char* to, int move) {
    State& g = G();
    MailRecord* r = g.record;
    auto set = g.vim.Get<vim::SetMessageCategoryProc>(3531);
    if (!set) {
        HostMessage(H_NO_CATEGORIES);
        return kFailed;
    }
    if (IsInbox(to)) {
        WeftStopAlert(Str(S_NO_MOVE_TO_INBOX).c_str());
        return kFailed;
    }
    bool from_inbox = !from || IsInbox(from);
    // Only a copy from the inbox asks the user, and a host without the question callback counts as
    // a refusal.
    if (!move && from_inbox) {
        if (!g.host.askYesNo || g.host.askYesNo(0, 1, Str(S_COPY_FROM_INBOX).c_str()) == 0) return kCancelled;
        g.context->moveAgreed = 1;
    }
    // The new category is set before the old one is removed, so a failure here leaves the message
    // in its old folder.
    if (!ref || !r->container || set(r->container, ref->ref, to ? to : "") != vim::kOk) {
        HostMessage(H_MOVE);
        return kFailed;
    }
    // The removal decides the result, so kFailed can also mean that the message now has both
    // categories.
    if (move && !from_inbox) return RemoveMessage(from, ref);
    return kOk;
}

// Does two separate jobs. `scan` saves the attachments of unread messages with the given subject
// as update files in the folder, and sets *found to 1 once one is saved; it does not clear *found,
// so the caller must. `check` compares the unread count with the remembered one and returns 1 if
// it rose.
int ScanInboxForUpdates(int check, int scan, const char* subject, const char* folder, int32_t* found) {
    State& g = G();
    MailRecord* r = g.record;
    bool shown = false;
    if (scan) {
        StatusRecord status = {};
        CopyField(status.title, Str(S_SCAN_TITLE).c_str());
        CopyField(status.line, Str(S_SEARCHING).c_str());
        status.value200 = -1;
        status.value204 = 0;
        status.value212 = 0;
        status.value216 = 1;
        status.byte120 = 0;
        // Remembered so that endDisplay is called only for a status box that did come up.
        shown = g.host.beginStatus && g.host.beginStatus(&status) != 0;
        Wait(2000);
    }
    // A container the host opened stays open for it after the scan.
    bool host_container = r->container != 0;
    if (scan && r->session && r->library && OpenInbox() == kOk) {
        std::string extension = HostStr(H_UPDATE_EXT);
        std::string system = Str(S_CCMAIL);
        auto enumerate = g.vim.Get<vim::EnumerateMessagesProc>(3517);
        vim::Ref refs[10];
        int16_t unread[10];
        vim::AttrDesc attrs[] = {{vim::kAttrMessageRef, sizeof(vim::Ref), refs}, {vim::kAttrUnread, 2, unread}};
        // One enumeration, continued from where each call stopped.
        vim::Position position = 0;
        int32_t got = 0, more = 1;
        while (more) {
            got = 10;
            if (enumerate(r->container, &position, 1, 10, attrs, vim::kAttrSubject, subject ? subject : "", &got,
                          &more) != vim::kOk)
                break;
            for (int i = 0; i < got && i < 10; ++i) {
                if (!unread[i]) continue;
                Message message;
                if (g.vim.Get<vim::OpenMessageProc>(3521)(r->container, refs[i], &message.handle) != vim::kOk) {
                    message.handle = 0;
                    continue;
                }
                // The buffer starts zeroed, so a failed header call gives an empty address, and
                // the trailer below then records length 0.
                std::vector<char> originator(vim::kPersonRecordSize);
                vim::AttrDesc header = {vim::kAttrOriginator, vim::kPersonRecordSize, originator.data()};
                (void)g.vim.Get<vim::GetMessageHeaderProc>(3525)(message.handle, 1, &header);  // empty originator
                std::string from = AddressOf(originator.data());
                bool all_saved = true;
                std::vector<vim::ItemDesc> items(10);
                vim::Position item_position = 0;
                int32_t item_count = 0, item_more = 1;
                while (item_more && g.vim.Get<vim::EnumerateMessageItemsProc>(3524)(
                                        message.handle, vim::kClassAttachment, &item_position, 10, items.data(),
                                        &item_count, &item_more) == vim::kOk) {
                    for (int k = 0; k < item_count && k < 10; ++k) {
                        WeftFileSpec spec;
                        // No attachment has been written yet at this point, so nothing is deleted;
                        // the message just stays unread.
                        if (!WeftCreateUniqueFileName(folder, &spec) || !WeftAppendFileExt(&spec, extension.c_str())) {
                            all_saved = false;
                            continue;
                        }
                        int32_t length = 0;
                        vim::Status s = g.vim.Get<vim::GetMessageItemProc>(3526)(
                            message.handle, items[k].ref, vim::kItemFile, static_cast<int32_t>(std::strlen(spec.path)),
                            spec.path, &length);
                        int f = s == vim::kOk ? WeftOpenFile(&spec, WEFT_OPEN_WRITE | WEFT_OPEN_SHARED) : -1;
                        // The library has already written the attachment into this file, so the
                        // trailer has to go after its end.
                        bool ok = f > 0 && WeftSetFilePos(f, WEFT_FROM_END, 0) >= 0;
                        // The trailer is the address, its length, the system name and its length.
                        // Each length follows its text, so a reader can work back from the end of
                        // the file. Lengths are four bytes, lowest first: 300 is 2C 01 00 00.
                        uint32_t l1 = static_cast<uint32_t>(from.size()), l2 = static_cast<uint32_t>(system.size());
                        unsigned char n1[4] = {static_cast<unsigned char>(l1), static_cast<unsigned char>(l1 >> 8),
                                               static_cast<unsigned char>(l1 >> 16),
                                               static_cast<unsigned char>(l1 >> 24)};
                        // Only the low byte is filled, so the system name must be shorter than 256
                        // bytes.
                        unsigned char n2[4] = {static_cast<unsigned char>(l2), 0, 0, 0};
                        ok = ok && WeftWriteFile(f, from.data(), l1) == static_cast<long>(l1) &&
                             WeftWriteFile(f, n1, 4) == 4 &&
                             WeftWriteFile(f, system.data(), l2) == static_cast<long>(l2) &&
                             WeftWriteFile(f, n2, 4) == 4;
                        // A failed close can mean lost data, so it counts as not saved. The file
                        // is closed before the deletion below.
                        if (f > 0 && WeftCloseFile(f) != 0) ok = false;
                        if (!ok) {
                            // A partial update must not be taken for a whole one.
                            (void)WeftDeleteFile(&spec);  // may never have been made
                            all_saved = false;
                            continue;
                        }
                        if (found) *found = 1;
                    }
                    if (item_count <= 0) break;
                }
                (void)g.vim.Get<vim::CloseMessageProc>(3516)(message.handle);  // read only
                // The message was closed by hand, so the handle is cleared to keep the destructor
                // from closing it a second time.
                message.handle = 0;
                // A message whose update was not saved stays unread for the next scan.
                if (all_saved) (void)g.vim.Get<vim::MarkMessageAsReadProc>(3527)(r->container, refs[i]);  // as above
            }
            if (got <= 0) break;
        }
        // The scan closes the container only if it opened it itself.
        if (!host_container) (void)CloseInbox();  // reported inside
    }
    if (shown && g.host.endDisplay) g.host.endDisplay();
    if (!check) return 0;
    uint32_t count = 0;
    if (r->session && r->library) {
        bool was_open = r->container != 0;
        if (was_open || OpenInbox() == kOk) {
            if (g.vim.Get<vim::QueryUnreadMailCountProc>(3555)(r->container, &count) != vim::kOk) count = 0;
            if (!was_open) (void)CloseInbox();  // reported inside
        }
    }
    // The remembered count follows the real one both ways, so a later rise is measured from the
    // new level: after 5, a count of 7 returns 1, then 4 returns 0, and 5 returns 1 again.
    if (count < g.unreadCount) {
        g.unreadCount = count;
    } else if (count > g.unreadCount) {
        g.unreadCount = count;
        return 1;
    }
    return 0;
}

}  // namespace mailbridge
