/*
 * Declares one shared State, reached through G(), that holds the mail record, the host's callbacks
 * and the table of bound VIM entries, so the functions behind the selectors need no object passed
 * between them. A call first stores the host's context and the index of its cc:Mail entry there,
 * and the functions then work on those and on the handles in the record. Texts come from two
 * separate id ranges, the module's and the host's, each with its own lookup.
 */
#pragma once
// The module's state and the helpers its selectors share.
#include <cstdint>
#include <string>
#include <vector>

#include "mailbridge/mailbridge.h"
#include "outside/weft/weft.h"
#include "win32/user.h"

namespace mailbridge {

// String ids of the module's own table.
enum : int {
    // Ids 3501 to 3534 hold the names of VIM entries, as do S_QUERY_NEW and S_QUERY_UNREAD; such
    // an id less 3500 is also the entry's slot in VimEntries, so these cannot be renumbered on
    // their own.
    S_LIBRARY = 3500,
    S_FIRST_ENTRY = 3501,
    S_CCMAIL = 3535,
    S_NOTES = 3540,
    S_NO_MOVE_TO_INBOX = 3541,
    S_COPY_FROM_INBOX = 3542,
    S_CANNOT_OPEN = 3543,
    S_BODY_TOO_BIG = 3544,
    S_TOO_MANY_ATTACHMENTS = 3545,
    S_INI_SECTION = 3546,
    S_LAST_LOGIN_MODE = 3547,
    S_MOBILE = 3548,
    S_CAPTION = 3549,
    S_ACTIVATE_BACKGROUND = 3550,
    S_ROUTER_CLASS = 3551,
    S_PROGRAM_PATH = 3552,
    S_DEFAULT_PROGRAM_PATH = 3553,
    S_QUERY_NEW = 3554,
    S_QUERY_UNREAD = 3555,
    S_AT = 3556,
    S_LOGGING_OFF = 3557,
    S_SENDING = 3558,
    S_SENT = 3559,
    S_SUBJECT_PREFIX = 3561,
    S_TYPE_RECORD = 3562,
    S_TYPE_TEXT = 3563,
    S_TYPE_GROUP = 3564,
    S_ATTACHMENT_ERROR = 3565,
    S_SUBJECT_CLIPPED = 3566,
    S_LOW = 3567,
    S_NORMAL = 3568,
    S_HIGH = 3569,
    S_UNTITLED = 3570,
    S_SAVING = 3571,
    S_SEARCHING = 3590,
    S_SCAN_TITLE = 3591,
    S_CANNOT_FIND = 3592,
    S_NO_FOLDERS = 3593,
    S_FOLDER_ERROR = 3594,
};

// Host string ids.
enum : int {
    // These go to HostStr or to the host's message callback. The module's own table holds none of
    // them, so Str would give an empty string.
    H_UPDATE_EXT = 20074,
    H_CREATE_FAILED = 20807,
    H_OPEN_FAILED = 20810,
    H_VIM_ERROR = 20813,
    H_INBOX = 20834,
    H_NO_MEMORY = 20850,
    H_SAVING = 20870,
    H_LOGGING_OFF = 20871,
    H_NO_CATEGORIES = 20917,
    H_NO_RECIPIENTS = 20942,
    H_CREATE_MESSAGE = 20948,
    H_SEND = 20960,
    H_BODY = 20961,
    H_RECIPIENT = 20962,
    H_SUBJECT = 20963,
    H_REMOVE = 20979,
    H_READ = 20981,
    H_OPEN_CONTAINER = 20982,
    H_CLOSE_CONTAINER = 20983,
    H_MARK_READ = 20984,
    H_TRUNCATED = 20985,
    H_BODY_TYPE = 20986,
    H_MOVE = 20987,
    H_BAD_PASSWORD = 20991,
    H_ENTRIES = 21011,
    H_DEFAULT_INFO = 21017,
    H_OPEN_BOOK = 21018,
    H_CLOSE_BOOK = 21019,
    H_PREFS_SECTION = 21027,
    H_PREFS_POST_OFFICE = 21036,
    H_PREFS_USER = 21037,
    H_PREFS_MODE_SECTION = 21038,
    H_BOOKS = 21044,
    H_LOGON = 21045,
    H_PREFS_MODE = 21078,
    H_SAVING_TEXT = -44667,
};

// Selector 2 creates the record and FreeRecord releases it together with the pending list. Freeing
// closes no VIM handle, so closing the book and logging off have to come first.
struct MailRecord {
    HMODULE library = nullptr;
    // Zero means not logged on: selector 15 answers from this field, and Report asks VIM for a
    // text only while it is set.
    vim::Handle session = 0;
    vim::Handle book = 0;
    vim::Handle container = 0;
    int16_t kind = 0;
    int32_t capability272 = 100;
    char postOffice[1028] = {};
    char displayName[64] = {};
    int16_t maxAttachments = 19;
    int16_t subjectSize = 128;
    int16_t pendingCount = 0;
    // Holds pendingCount entries in toolkit memory, so it is released with WeftDisposePointer and
    // not with delete.
    PendingRecipient* pending = nullptr;
    // Set to 1 by selector 43 along with sentValue and cleared with the queue by 44; selector 45
    // compares it with the caller's flag.
    int32_t sentFlag = 0;
    int32_t sentValue = 0;
};

// The VIM entries by string id.
inline constexpr int kEntryCount = 3555 - 3500 + 1;
// The 56 slots cover ids 3500 to 3555. Ids 3535 to 3553 are ordinary texts, so their slots stand
// for no entry.
struct VimEntries {
    FARPROC proc[kEntryCount] = {};
    template <typename T>
    T Get(int id) const {
        // Neither the range nor the type is checked: the id must lie in 3500 to 3555 and T must be
        // the entry's real signature. Test the result for null before calling it, as Report does.
        return reinterpret_cast<T>(proc[id - 3500]);
    }
};

// Outlives any one record: freeing the record leaves the callbacks, the entries and the flavour as
// they were.
struct State {
    HINSTANCE instance = nullptr;
    MailRecord* record = nullptr;
    HostCallbacks host = {};
    VimEntries vim;
    int16_t flavour = 1;
    HostContext* context = nullptr;  // of the call in progress
    // Set anew by Dispatch on each call, and -1 when the context has no such entry.
    int current = -1;                // the cc:Mail entry of the call in progress
    std::vector<vim::Position> pageStarts;
    vim::Position bookPosition = 0, entryPosition = 0, messagePosition = 0, folderPosition = 0;
    uint32_t unreadCount = 0;
};
State& G();

// Texts.
std::string Str(int id);      // the module's string
std::string HostStr(int id);  // the host's string, through the toolkit
bool EqualNoCase(const std::string& a, const std::string& b);
// A bounded, terminated copy into a field of `size` bytes.
void CopyField(char* field, size_t size, const char* text);
// Takes the size from the array type, so it fits true arrays only; with a plain pointer the size
// has to be passed.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    CopyField(field, N, text);
}
std::string Format(const std::string& pattern, const std::string& text, int number = 0);

// Host calls, each skipped when the host gave no function.
void HostMessage(int id);
void Report(vim::Status status, int host_id);  // a VIM failure, told to the user
void Wait(uint32_t ms);

// Selectors (see the table in mailbridge.cpp).
int BindVimEntryPoints();
int TerminateVim();
int Probe(int16_t* a3, char* a4, int16_t* a6);
int Capability(int32_t bit, int32_t* out);
int16_t LoginMode();

int VimLogon(void* window);
int Logoff();
int DefaultSessionInfo(char* user, char* post_office);
int StartMailBackground(int ask, void* window);

int SendVimMessage(int index);
int QueuedSend(int value, int index);
int AddPending(const char* name, const char* address, int kind, int argument, int32_t value);
int OpenBook();
int CloseBook();
int ListBooks(int16_t* count, int mode, const vim::Position* from, HGLOBAL names, vim::Position* more);
int ListEntries(int16_t* count, int mode, const vim::Position* from, HGLOBAL entries, vim::Position* more);
int CountEntries(int16_t* count);

int OpenInbox();
int CloseInbox();
int ReadMessages(const char* folder, int16_t* count, int mode, intptr_t position, HGLOBAL records, int32_t* more);
int ListFolders(int16_t* count, int mode, HGLOBAL names);
int RemoveMessage(const char* folder, const MessageRef* ref);
int MarkRead(const MessageRef* ref);
int SaveMessage(MessageRecord* record, int kind, int index, int with_header, const WeftFileSpec* file);
int MoveMessage(const MessageRef* ref, const char* from, const char* to, int move);
int ScanInboxForUpdates(int check, int scan, const char* subject, const char* folder, int32_t* found);

// The platform calls this module needs and the win32 layer does not offer yet.
std::string SearchPathFor(const std::string& name);  // "" when not found
std::string CurrentDrive();                          // "C:"

}  // namespace mailbridge
