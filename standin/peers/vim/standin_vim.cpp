// The stand-in VIM library: the calls the mail extension binds, over a post
// office that the test scripts. Built in variants without some entries
// (STANDIN_VIM_OLD: no folder calls; STANDIN_VIM_PARTIAL: no unread count).
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "mailbridge/vim.h"
#include "post_office_folder.h"
#include "standin_vim/post_office.h"
#include "win32/plugin_exports.h"
#include "win32/session.h"

using namespace vim;
using standin_vim::Message;
using standin_vim::PostOffice;

namespace {

// The single state behind all the calls, made on first use. The test and the library work on the
// same object.
PostOffice& Po() {
    static PostOffice office;
    return office;
}

// Takes one scripted result from the call's queue. Any queued value is returned as it is, so even
// a success status skips the call's work; once the queue is empty the call works normally again.
bool Scripted(const char* call, Status* status) {
    auto it = Po().fail.find(call);
    if (it == Po().fail.end() || it->second.empty()) return false;
    *status = it->second.front();
    it->second.pop_front();
    return true;
}

// Opens the entries below. It is a macro because it has to return from the calling function. The
// call is recorded before the scripted result is looked up, so failed calls are counted too. A
// detail starts with a blank, which is how PostOffice::Count tells VIMOpenMessage from
// VIMOpenMessageItem.
#define CALL(name, detail)                              \
    Po().calls.push_back(std::string(name) + (detail)); \
    if (Status scripted = 0; Scripted(name, &scripted)) return scripted

// Writes at most size bytes with the terminator: "Inbox" into 5 bytes becomes "Inbo". A null
// buffer or a size of zero or less writes nothing.
void Put(void* buffer, int32_t size, const std::string& text) {
    if (!buffer || size <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    static_cast<char*>(buffer)[n] = '\0';
}

// What an address book handle points at. Only the name is kept, so each call sees the entries as
// the test has them at that moment.
struct Book {
    std::string name;
};
// Gives the container handle something of its own to allocate and free; the messages themselves
// are read from the post office.
struct Container {
    int unused = 0;
};
// What a message handle points at: either an existing message or a draft. The stored pointer leads
// into the post office's vector, so messages must not be added or reloaded while such a handle is
// open.
struct OpenMessage {
    Message* stored = nullptr;  // a message of the post office
    Message draft;              // a message being made
};
// A copy of an item's data and the place reached in it, so reading does not depend on the message
// staying open.
struct OpenItem {
    std::string data;
    size_t at = 0;
};

// Looks a message up by its id, which is the low part of a reference; null when there is none.
Message* FindMessage(Ref ref) {
    for (Message& m : Po().messages)
        if (m.id == ref.low) return &m;
    return nullptr;
}
// Lets the calls treat both kinds of message alike. Changes to a stored message go straight into
// the post office.
Message& Of(Handle message) {
    auto* open = reinterpret_cast<OpenMessage*>(message);
    return open->stored ? *open->stored : open->draft;
}
std::vector<standin_vim::Entry>& EntriesOf(Handle book) { return Po().books[reinterpret_cast<Book*>(book)->name]; }

// Paths come as Windows paths: through the win32 layer.
bool ReadWhole(const std::string& path, std::string* data) {
    // Sharing for reading and writing lets the file be read while another handle still has it
    // open.
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char block[4096];
    DWORD got = 0;
    // VIMSetMessageItem passes a string that still holds the path bytes, so it is emptied before
    // the content is appended.
    data->clear();
    while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0) data->append(block, got);
    (void)CloseHandle(h);  // read only
    return true;
}
bool WriteWhole(const std::string& path, const std::string& data) {
    HANDLE h = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure even when the call itself succeeds.
    bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    // The close stands first, so the handle is given back after a failed write as well.
    return CloseHandle(h) && ok;
}

}  // namespace

extern "C" {

PostOffice* StandinVimPostOffice() { return &Po(); }

Status VIMInitialize() {
    CALL("VIMInitialize", "");
    // Goes up here and down in VIMTerminate, so a test can see whether the two calls were paired.
    ++Po().initialized;
    return kOk;
}
Status VIMTerminate() {
    CALL("VIMTerminate", "");
    --Po().initialized;
    return kOk;
}
Status VIMQueryCapability(int32_t item, int32_t size, void* buffer) {
    CALL("VIMQueryCapability", " " + std::to_string(item));
    // The mail kind is text; the other capabilities are numbers of four bytes.
    if (item == kAttrMailKind) {
        Put(buffer, size, Po().kind);
        return kOk;
    }
    auto it = Po().capabilities.find(item);
    // An unknown item and a buffer too small for the number get the same answer.
    if (it == Po().capabilities.end() || size < 4) return kFailure;
    std::memcpy(buffer, &it->second, 4);
    return kOk;
}
Status VIMOpenSession(const char* path, const char* name, const char* password, int32_t version, int32_t charset,
                      Handle* session) {
    // A null path or name is logged as "-". The password is left out of the log.
    CALL("VIMOpenSession", std::string(" ") + (path ? path : "-") + " " + (name ? name : "-") + " " +
                               std::to_string(version) + " " + std::to_string(charset));
    PostOffice& po = Po();
    // A post office folder of the session takes its user by name: the session is the user's own.
    const std::string folder = path && name ? win32::NativeFileName(path) : std::string();
    // On success the user's mailbox has replaced the messages in memory. On false the office is
    // unchanged and the scripted login below decides.
    if (!folder.empty() && standin_vim::OpenFolderPostOffice(po, folder, name)) {
        ++po.openSessions;
        *session = 0x5E55;
        return kOk;
    }
    // With nothing given, the caller asks for the default session, which exists only when the post
    // office needs no login.
    if (!path && !name && !password) {
        if (po.needsLogin) return kNeedLogin;
    } else {
        // A missing name is looked up as the empty name.
        auto it = po.passwords.find(name ? name : "");
        if (it == po.passwords.end()) return kNotFound;
        // A password matches regardless of case; a null one is refused.
        if (!password || strcasecmp(it->second.c_str(), password) != 0) return kBadPassword;
    }
    ++po.openSessions;
    *session = 0x5E55;
    return kOk;
}
Status VIMCloseSession(Handle) {
    CALL("VIMCloseSession", "");
    // Sessions share one fixed handle value, so the handle is ignored and only the number of open
    // ones is kept.
    --Po().openSessions;
    return kOk;
}
Status VIMGetDefaultSessionInfo(int32_t pathSize, char* path, int32_t nameSize, char* name) {
    CALL("VIMGetDefaultSessionInfo", "");
    Put(path, pathSize, Po().defaultPath);
    Put(name, nameSize, Po().defaultUser);
    return kOk;
}
Status VIMStatusText(Handle, Status status, char* text, int32_t textSize, char* extended, int32_t extendedSize) {
    CALL("VIMStatusText", " " + std::to_string(status));
    // The text carries the number, so a test can recognise which status was asked about; the
    // extended text is empty.
    Put(text, textSize, "VIM status " + std::to_string(status));
    Put(extended, extendedSize, "");
    return kOk;
}
Status VIMEnumerateAddressBooks(Handle, Position* position, int32_t, int32_t, int32_t size, void* buffer,
                                int32_t* count, int32_t* more) {
    CALL("VIMEnumerateAddressBooks", " " + std::to_string(*position));
    auto& names = Po().bookNames;
    // The count comes in as the room in the buffer and goes out as the number filled, while the
    // caller's position carries over to the next call. Five names with room for two arrive as 2, 2
    // and 1, with more set to 1, 1 and 0.
    int32_t got = 0;
    // The buffer is an array of slots of size bytes, one name in each.
    while (got < *count && *position < names.size())
        Put(static_cast<char*>(buffer) + got++ * size, size, names[(*position)++]);
    *count = got;
    *more = *position < names.size();
    return kOk;
}
Status VIMOpenAddressBook(Handle, const char* name, Handle* book) {
    CALL("VIMOpenAddressBook", std::string(" ") + (name ? name : ""));
    // A null name means the default book, stored under the empty name. On success the caller owns
    // the handle until VIMCloseAddressBook.
    if (!Po().books.count(name ? name : "")) return kNotFound;
    *book = reinterpret_cast<Handle>(new Book{name ? name : ""});
    return kOk;
}
// A close that is scripted to fail still frees the handle: the caller forgets it either way.
Status VIMCloseAddressBook(Handle book) {
    std::unique_ptr<Book> closed(reinterpret_cast<Book*>(book));
    CALL("VIMCloseAddressBook", "");
    return kOk;
}
Status VIMEnumerateAddressBookEntries(Handle book, Position* position, int32_t attr, int32_t size, void* buffer,
                                      Position* entries, int32_t* count, int32_t* more) {
    CALL("VIMEnumerateAddressBookEntries", " " + std::to_string(*position) + " " + std::to_string(attr));
    auto& list = EntriesOf(book);
    // This attribute asks for the number of entries instead of a page of them. The position does
    // not move, and the buffer must hold four bytes.
    if (attr == kAttrEntryCount) {
        int32_t total = static_cast<int32_t>(list.size());
        std::memcpy(buffer, &total, 4);
        *count = 1;
        *more = 0;
        return kOk;
    }
    int32_t got = 0;
    while (got < *count && *position < list.size()) {
        const auto& e = list[*position];
        // The entry's index in the book, which VIMGetABEntryAttributes accepts later to name the
        // same entry.
        if (entries) entries[got] = *position;
        // A null buffer fetches the positions alone. An attribute other than name or address
        // leaves its slot as it was but still steps on.
        if (buffer && attr == kAttrEntryName) Put(static_cast<char*>(buffer) + got * size, size, e.name);
        if (buffer && attr == kAttrEntryAddress) Put(static_cast<char*>(buffer) + got * size, size, e.address);
        ++got;
        ++*position;
    }
    *count = got;
    *more = *position < list.size();
    return kOk;
}
Status VIMGetABEntryAttributes(Handle book, Position entry, const char* name, int32_t count, AttrDesc* attrs) {
    CALL("VIMGetABEntryAttributes", std::string(" ") + (name ? name : std::to_string(entry)));
    auto& list = EntriesOf(book);
    const standin_vim::Entry* e = nullptr;
    // A given name takes precedence over the index. Case is ignored, and the loop runs to the end,
    // so the last of several equal names is taken.
    if (name) {
        for (auto& x : list)
            if (strcasecmp(x.name.c_str(), name) == 0) e = &x;
    } else if (entry < list.size()) {
        e = &list[entry];
    }
    if (!e) return kNotFound;
    // An unknown attribute stops the loop with a failure, but the buffers before it have been
    // filled by then.
    for (int i = 0; i < count; ++i) {
        switch (attrs[i].attr) {
            case kAttrAddressText: Put(attrs[i].buffer, attrs[i].size, e->address); break;
            case kAttrEntryName: Put(attrs[i].buffer, attrs[i].size, e->name); break;
            case kAttrEntryLocation: Put(attrs[i].buffer, attrs[i].size, e->location); break;
            case kAttrEntryType: std::memcpy(attrs[i].buffer, &e->type, 4); break;
            default: return kFailure;
        }
    }
    return kOk;
}
Status VIMCreateMessage(Handle, const char* type, Handle* message) {
    // The type goes only into the log. The new handle has no stored message, so the setters below
    // work on its draft.
    CALL("VIMCreateMessage", std::string(" ") + type);
    *message = reinterpret_cast<Handle>(new OpenMessage());
    return kOk;
}
Status VIMSetMessageHeader(Handle message, int32_t attr, int32_t size, const void* value) {
    CALL("VIMSetMessageHeader", " " + std::to_string(attr) + " " + std::to_string(size));
    // The size decides the length, so the value may hold zero bytes. Setting the same attribute
    // again replaces the earlier value.
    Of(message).headers[attr] = std::string(static_cast<const char*>(value), size);
    return kOk;
}
Status VIMSetMessageRecipient(Handle message, int32_t cls, int32_t form, const char* text) {
    CALL("VIMSetMessageRecipient", " " + std::to_string(cls) + " " + std::to_string(form) + " " + text);
    Of(message).recipients.push_back({cls, form, text});
    return kOk;
}
Status VIMSetMessageItem(Handle message, int32_t cls, const char* type, const char* name, int32_t itemType,
                         int32_t size, const void* data) {
    // The data comes with a size and need not be terminated. For a file item these bytes are the
    // path, and the file's content takes their place below.
    std::string content(static_cast<const char*>(data), size);
    CALL("VIMSetMessageItem",
         " " + std::to_string(cls) + " " + type + " " + std::to_string(itemType) + " " + std::to_string(size));
    // The file is read now, not when the message is sent, so the caller may change or delete it
    // afterwards.
    if (itemType == kItemFile && !ReadWhole(std::string(static_cast<const char*>(data), size), &content))
        return kNotFound;
    Of(message).items.push_back({cls, type, name, content});
    return kOk;
}
Status VIMSendMessage(Handle message) {
    CALL("VIMSendMessage", "");
    // Copied before the handle is freed, so the outbox has a message of its own.
    Message m = Of(message);
    m.sent = true;
    Po().outbox.push_back(m);
    // Writes into the recipients' mailboxes when the post office is a folder; otherwise it does
    // nothing.
    standin_vim::DeliverToFolder(Po(), m);
    // Sending uses up the handle, and closing it afterwards would free it twice. A scripted
    // failure returns before this point, so the handle is then still open and has to be closed.
    delete reinterpret_cast<OpenMessage*>(message);
    return kOk;
}
Status VIMCloseMessage(Handle message) {
    CALL("VIMCloseMessage", "");
    // Frees only the handle: an opened message stays in the post office, an unsent draft is lost.
    delete reinterpret_cast<OpenMessage*>(message);
    return kOk;
}
Status VIMOpenMessageContainer(Handle, const char*, Handle* container) {
    CALL("VIMOpenMessageContainer", "");
    *container = reinterpret_cast<Handle>(new Container());
    return kOk;
}
Status VIMCloseMessageContainer(Handle container) {
    std::unique_ptr<Container> closed(reinterpret_cast<Container*>(container));  // as for address books
    CALL("VIMCloseMessageContainer", "");
    return kOk;
}
Status VIMEnumerateMessages(Handle, Position* position, int32_t direction, int32_t count, AttrDesc* attrs,
                            int32_t filterAttr, const void* filterValue, int32_t* got, int32_t* more) {
    CALL("VIMEnumerateMessages",
         " " + std::to_string(*position) + " " + std::to_string(direction) + " " + std::to_string(filterAttr));
    auto& all = Po().messages;
    // The category and subject filters read filterValue as text, so it must not be null for them.
    // A filter that is not listed lets every message through, including those removed from the
    // inbox.
    auto matches = [&](const Message& m) {
        if (filterAttr == kAttrInbox) return m.inInbox;
        if (filterAttr == kAttrCategory) return m.folders.count(static_cast<const char*>(filterValue)) > 0;
        if (filterAttr == kAttrSubject) return m.inInbox && m.subject == static_cast<const char*>(filterValue);
        return true;
    };
    // Built anew at each call, and the position counts within this filtered list. A message that
    // leaves the list between two calls therefore shifts the ones after it.
    std::vector<Message*> list;
    for (auto& m : all)
        if (matches(m)) list.push_back(&m);
    // The messages are stored newest last, so a negative direction gives the newest first.
    if (direction < 0) std::reverse(list.begin(), list.end());
    int32_t n = 0;
    while (n < count && *position < list.size()) {
        Message& m = *list[(*position)++];
        // At most five attributes are read, and the unread flag ends the row early. A shorter list
        // therefore has to finish with that flag.
        for (int a = 0; a < 5; ++a) {
            // Each attribute has a buffer of its own, in which message n fills slot n.
            char* at = static_cast<char*>(attrs[a].buffer) + n * attrs[a].size;
            switch (attrs[a].attr) {
                case kAttrMessageRef: {
                    // A reference is eight bytes with the id in its low part, the part FindMessage
                    // compares.
                    Ref r{m.id, 0};
                    std::memcpy(at, &r, 8);
                    break;
                }
                case kAttrSender: Put(at, attrs[a].size, m.sender); break;
                case kAttrSubject: Put(at, attrs[a].size, m.subject); break;
                case kAttrDate: {
                    uint32_t d[2] = {m.date, m.time};
                    std::memcpy(at, d, 8);
                    break;
                }
                case kAttrUnread: {
                    // The flag is two bytes wide in the caller's buffer, so it is widened from
                    // bool first.
                    int16_t u = m.unread;
                    std::memcpy(at, &u, 2);
                    break;
                }
                default: break;
            }
            if (attrs[a].attr == kAttrUnread) break;  // the last one asked for
        }
        ++n;
    }
    *got = n;
    *more = *position < list.size();
    return kOk;
}
Status VIMQueryNewMessages(Handle, int32_t* any) {
    CALL("VIMQueryNewMessages", "");
    *any = 0;
    // Looks at all messages, also those outside the inbox, which VIMQueryUnreadMailCount leaves
    // out.
    for (auto& m : Po().messages) *any |= m.unread;
    return kOk;
}
Status VIMQueryUnreadMailCount(Handle, uint32_t* count) {
    CALL("VIMQueryUnreadMailCount", "");
    *count = 0;
    for (auto& m : Po().messages) *count += m.unread && m.inInbox;
    // A test can set the number outright; the all-ones value means that the count stands.
    if (Po().unreadOverride != 0xFFFFFFFFu) *count = Po().unreadOverride;
    return kOk;
}
Status VIMRemoveMessage(Handle, Ref ref) {
    CALL("VIMRemoveMessage", " " + std::to_string(ref.low));
    Message* m = FindMessage(ref);
    if (!m) return kNotFound;
    // The message only leaves the inbox. It keeps its place in the vector, so ids and open handles
    // stay valid, and it can still be found by its folders.
    m->inInbox = false;
    return kOk;
}
Status VIMOpenMessage(Handle, Ref ref, Handle* message) {
    CALL("VIMOpenMessage", " " + std::to_string(ref.low));
    Message* m = FindMessage(ref);
    if (!m) return kNotFound;
    auto* open = new OpenMessage();
    // The handle refers to the message itself, not a copy. Opening does not mark it as read.
    open->stored = m;
    *message = reinterpret_cast<Handle>(open);
    return kOk;
}
Status VIMEnumerateMessageItems(Handle message, int32_t cls, Position* position, int32_t count, ItemDesc* items,
                                int32_t* got, int32_t* more) {
    CALL("VIMEnumerateMessageItems", " " + std::to_string(cls) + " " + std::to_string(*position));
    auto& all = Of(message).items;
    // Example with classes 6, 7, 6, 7, a request for 6 and room for one: the first call takes item
    // 0 and skips item 1, leaving the position at 2 and more at 1. The second takes item 2, skips
    // item 3 and reports more as 0. Without that skip after the loop, more would promise an item
    // that never comes.
    int32_t n = 0;
    while (n < count && *position < all.size()) {
        Position at = (*position)++;
        // Class 0 asks for items of any class. The position has already moved on, so an unwanted
        // item is passed for good.
        if (cls && all[at].itemClass != cls) continue;
        ItemDesc& d = items[n++];
        std::memset(&d, 0, sizeof d);
        d.itemClass = all[at].itemClass;
        Put(d.type, sizeof d.type, all[at].type);
        Put(d.name, sizeof d.name, all[at].name);
        d.size = static_cast<int32_t>(all[at].data.size());
        // The index among all items, not among the matching ones, since VIMGetMessageItem takes it
        // as such.
        d.ref = at;
    }
    while (*position < all.size() && cls && all[*position].itemClass != cls) ++*position;
    *got = n;
    *more = *position < all.size();
    return kOk;
}
Status VIMGetMessageHeader(Handle message, int32_t count, AttrDesc* attrs) {
    CALL("VIMGetMessageHeader", "");
    Message& m = Of(message);
    for (int i = 0; i < count; ++i) {
        char* at = static_cast<char*>(attrs[i].buffer);
        switch (attrs[i].attr) {
            case kAttrOriginator:
                // An address record is cleared as a whole, and its text begins at kAddressOffset.
                std::memset(at, 0, attrs[i].size);
                Put(at + kAddressOffset, attrs[i].size - kAddressOffset, m.originator);
                break;
            case kAttrPriority: std::memcpy(at, &m.priority, 2); break;
            case kAttrValue79: std::memcpy(at, &m.value79, 2); break;
            case kAttrSubject: Put(at, attrs[i].size, m.subject); break;
            case kAttrDate: {
                uint32_t d[2] = {m.date, m.time};
                std::memcpy(at, d, 8);
                break;
            }
            case kAttrUnread: {
                int16_t u = m.unread;
                std::memcpy(at, &u, 2);
                break;
            }
            // As in VIMGetABEntryAttributes, what was filled before the unknown attribute stays
            // filled.
            default: return kFailure;
        }
    }
    return kOk;
}
Status VIMGetMessageItem(Handle message, Position item, int32_t itemType, int32_t size, void* buffer, int32_t* got) {
    CALL("VIMGetMessageItem", " " + std::to_string(item) + " " + std::to_string(itemType));
    auto& all = Of(message).items;
    if (item >= all.size()) return kNotFound;
    const std::string& data = all[item].data;
    // For a file item the buffer is input: it holds the path, size bytes long, to which the data
    // is written.
    if (itemType == kItemFile) {
        if (!WriteWhole(std::string(static_cast<const char*>(buffer), size), data)) return kFailure;
        *got = static_cast<int32_t>(data.size());
        return kOk;
    }
    // Data longer than the buffer is cut without a notice. The caller can compare with the size
    // from VIMEnumerateMessageItems, or read in pieces through VIMOpenMessageItem.
    int32_t n = std::min<int32_t>(size, static_cast<int32_t>(data.size()));
    std::memcpy(buffer, data.data(), n);
    *got = n;
    return kOk;
}
Status VIMOpenMessageItem(Handle message, int32_t cls, const char* type, int32_t itemType, Handle* item) {
    CALL("VIMOpenMessageItem", " " + std::to_string(cls) + " " + type + " " + std::to_string(itemType));
    // The first item of the class is opened; the type and the item type are only logged.
    for (auto& i : Of(message).items) {
        if (i.itemClass == cls) {
            *item = reinterpret_cast<Handle>(new OpenItem{i.data, 0});
            return kOk;
        }
    }
    return kNotFound;
}
Status VIMReadMessageItem(Handle item, void* buffer, int32_t size, int32_t* got, int32_t* more) {
    CALL("VIMReadMessageItem", "");
    auto* open = reinterpret_cast<OpenItem*>(item);
    // The position never passes the end, so the subtraction cannot wrap. Ten bytes read four at a
    // time arrive as 4, 4 and 2, with more at 1, 1 and 0.
    size_t n = std::min(static_cast<size_t>(size), open->data.size() - open->at);
    std::memcpy(buffer, open->data.data() + open->at, n);
    open->at += n;
    *got = static_cast<int32_t>(n);
    *more = open->at < open->data.size();
    return kOk;
}
Status VIMCloseMessageItem(Handle item) {
    CALL("VIMCloseMessageItem", "");
    // The item has its own copy of the data, so the order in which item and message are closed
    // does not matter.
    delete reinterpret_cast<OpenItem*>(item);
    return kOk;
}
Status VIMMarkMessageAsRead(Handle, Ref ref) {
    CALL("VIMMarkMessageAsRead", " " + std::to_string(ref.low));
    Message* m = FindMessage(ref);
    if (!m) return kNotFound;
    m->unread = false;
    // Runs after the flag is cleared, because the file is written from the message as it stands.
    // Without a folder post office it does nothing.
    standin_vim::MarkReadInFolder(Po(), *m);
    return kOk;
}
Status VIMEnumerateMessageRecipients(Handle message, int32_t cls, Position* position, int32_t count, int32_t size,
                                     void* buffer, int32_t* got, int32_t* more) {
    CALL("VIMEnumerateMessageRecipients", " " + std::to_string(cls));
    // Here the position counts within the recipients of one class, so a caller starts again from 0
    // for each class.
    std::vector<const standin_vim::Person*> list;
    for (auto& p : Of(message).recipients)
        if (p.recipientClass == cls) list.push_back(&p);
    int32_t n = 0;
    while (n < count && *position < list.size()) {
        // Each slot has the same layout as the originator in VIMGetMessageHeader: zeros, then the
        // text at kAddressOffset.
        char* at = static_cast<char*>(buffer) + n++ * size;
        std::memset(at, 0, size);
        Put(at + kAddressOffset, size - kAddressOffset, list[(*position)++]->text);
    }
    *got = n;
    *more = *position < list.size();
    return kOk;
}
#ifndef STANDIN_VIM_OLD
Status VIMEnumerateMsgAttrValues(Handle, int32_t attr, Position* position, int32_t, int32_t count, int32_t size,
                                 void* buffer, int32_t* got, int32_t* more) {
    CALL("VIMEnumerateMsgAttrValues", " " + std::to_string(attr));
    // Folders have no list of their own; they are gathered from the messages, so a folder shows up
    // only while a message is in it. The set removes duplicates and sorts the names, which keeps
    // positions steady from call to call.
    std::set<std::string> names;
    for (auto& m : Po().messages) names.insert(m.folders.begin(), m.folders.end());
    std::vector<std::string> list(names.begin(), names.end());
    int32_t n = 0;
    while (n < count && *position < list.size())
        Put(static_cast<char*>(buffer) + n++ * size, size, list[(*position)++]);
    *got = n;
    *more = *position < list.size();
    return kOk;
}
Status VIMSetMessageCategory(Handle, Ref ref, const char* category) {
    CALL("VIMSetMessageCategory", " " + std::to_string(ref.low) + " " + category);
    Message* m = FindMessage(ref);
    if (!m) return kNotFound;
    // Adding the same folder twice changes nothing, and the message stays in the inbox as well.
    m->folders.insert(category);
    return kOk;
}
Status VIMRemoveMessageCategory(Handle, Ref ref, const char* category) {
    CALL("VIMRemoveMessageCategory", " " + std::to_string(ref.low) + " " + category);
    Message* m = FindMessage(ref);
    // An unknown message and a message that is not in the folder get the same answer.
    if (!m || !m->folders.erase(category)) return kNotFound;
    return kOk;
}
#endif
}

namespace {

// Makes the exported name from the function's own name, so the two cannot drift apart.
#define ENTRY(f) \
    { 0, #f, WIN32_EXPORT_PROC(f) }
// The names a caller can look up. The folder calls are not compiled at all under STANDIN_VIM_OLD,
// so their entries need the same condition. Under STANDIN_VIM_PARTIAL the unread count is still
// compiled but not listed, so looking it up fails as in a library without it.
const Win32ExportEntry kExports[] = {
    ENTRY(StandinVimPostOffice),
    ENTRY(VIMInitialize),
    ENTRY(VIMTerminate),
    ENTRY(VIMQueryCapability),
    ENTRY(VIMOpenSession),
    ENTRY(VIMCloseSession),
    ENTRY(VIMGetDefaultSessionInfo),
    ENTRY(VIMStatusText),
    ENTRY(VIMEnumerateAddressBooks),
    ENTRY(VIMOpenAddressBook),
    ENTRY(VIMCloseAddressBook),
    ENTRY(VIMEnumerateAddressBookEntries),
    ENTRY(VIMGetABEntryAttributes),
    ENTRY(VIMCreateMessage),
    ENTRY(VIMSetMessageHeader),
    ENTRY(VIMSetMessageRecipient),
    ENTRY(VIMSetMessageItem),
    ENTRY(VIMSendMessage),
    ENTRY(VIMCloseMessage),
    ENTRY(VIMOpenMessageContainer),
    ENTRY(VIMCloseMessageContainer),
    ENTRY(VIMEnumerateMessages),
    ENTRY(VIMQueryNewMessages),
#ifndef STANDIN_VIM_PARTIAL
    ENTRY(VIMQueryUnreadMailCount),
#endif
    ENTRY(VIMRemoveMessage),
    ENTRY(VIMOpenMessage),
    ENTRY(VIMEnumerateMessageItems),
    ENTRY(VIMGetMessageHeader),
    ENTRY(VIMGetMessageItem),
    ENTRY(VIMOpenMessageItem),
    ENTRY(VIMReadMessageItem),
    ENTRY(VIMCloseMessageItem),
    ENTRY(VIMMarkMessageAsRead),
    ENTRY(VIMEnumerateMessageRecipients),
#ifndef STANDIN_VIM_OLD
    ENTRY(VIMEnumerateMsgAttrValues),
    ENTRY(VIMSetMessageCategory),
    ENTRY(VIMRemoveMessageCategory),
#endif
};

}  // namespace

// Hands the table to the win32 layer; an entry missing from it cannot be found by name, even
// though its function exists.
WIN32_PLUGIN_EXPORTS_NO_STRINGS(kExports, nullptr);
