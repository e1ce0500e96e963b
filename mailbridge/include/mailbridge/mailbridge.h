#pragma once
// The mail extension's one entry point and the records it shares with the
// host. Records that hold pointers are native structs with their fields in the
// host's order; the pointer-free ones keep their exact byte layouts.
#include <cstddef>
#include <cstdint>

#include "mailbridge/vim.h"

namespace mailbridge {

// CallCode's statuses (the low 16 bits of its answer).
inline constexpr int kOk = 0;
inline constexpr int kNoLibrary = 1;
inline constexpr int kNoEntry = 2;
inline constexpr int kNoMemory = 4;
inline constexpr int kFailed = 5;  // the user has been told
inline constexpr int kCancelled = 6;

struct MailSystemEntry {  // 60 bytes
    int16_t id;
    char name[42];
    int32_t mobileSent;  // set after a send in mobile mode, cleared by selector 51
    int32_t loggedOn;
    char reserved[8];
};
static_assert(sizeof(MailSystemEntry) == 60 && offsetof(MailSystemEntry, mobileSent) == 44 &&
              offsetof(MailSystemEntry, loggedOn) == 48);

inline constexpr int kAttachmentNameSize = 261;
inline constexpr int kAttachmentPathSize = 261;
inline constexpr int kAttachmentTypeSize = 66;
struct AttachmentEntry {  // 604 bytes
    char name[kAttachmentNameSize];
    char path[kAttachmentPathSize];
    char type[kAttachmentTypeSize];  // "Zel", "GROUP" or "TEXT"
    int32_t value588;
    int32_t hostValue;  // handed to the host when it produces the file; -1 for none
    int32_t value596;
    int32_t value600;
};
static_assert(sizeof(AttachmentEntry) == 604 && offsetof(AttachmentEntry, type) == 522 &&
              offsetof(AttachmentEntry, value588) == 588 && offsetof(AttachmentEntry, hostValue) == 592);

struct MessageRef {  // 12 bytes
    int16_t contextId;
    vim::Ref ref;
};
static_assert(sizeof(MessageRef) == 12 && offsetof(MessageRef, ref) == 4);

inline constexpr int kRecipientNameSize = 51;
inline constexpr int kRecipientAddressSize = 129;
struct PendingRecipient {  // 192 bytes
    char name[kRecipientNameSize];
    char address[kRecipientAddressSize];
    int32_t value;     // a11 of selector 42
    int16_t argument;  // a7 of selector 42
    int16_t kind;      // 1 To, 2 Cc, 3 Bcc
    int16_t cleared;
    char reserved[2];
};
static_assert(sizeof(PendingRecipient) == 192 && offsetof(PendingRecipient, value) == 180 &&
              offsetof(PendingRecipient, kind) == 186);

struct StatusRecord {  // filled for host slot 96
    char title[40];
    char line[80];
    uint8_t byte120;
    char reserved[79];
    int32_t value200;
    int32_t value204;
    int32_t value208;
    int32_t value212;
    int32_t value216;
};
static_assert(offsetof(StatusRecord, byte120) == 120 && offsetof(StatusRecord, value200) == 200 &&
              offsetof(StatusRecord, value216) == 216);

// Request flags of message records.
inline constexpr uint32_t kWantSender = 0x0001;
inline constexpr uint32_t kWantDate = 0x0002;
inline constexpr uint32_t kWantSubject = 0x0004;
inline constexpr uint32_t kWantBody = 0x0008;
inline constexpr uint32_t kWantRef = 0x0010;
inline constexpr uint32_t kWantAttachmentCount = 0x0020;
inline constexpr uint32_t kWantPriority = 0x0040;
inline constexpr uint32_t kWantUnread = 0x0080;
inline constexpr uint32_t kWantTo = 0x0100;
inline constexpr uint32_t kWantCc = 0x0200;
inline constexpr uint32_t kWantBcc = 0x0400;
inline constexpr uint32_t kWantAttachments = 0x0800;
inline constexpr uint32_t kWantValue79 = 0x1000;

// What the host's text buffers of a message record hold at least.
inline constexpr int kSenderTextSize = 1024;
inline constexpr int kDateTextSize = 64;
inline constexpr int kSubjectTextSize = 260;
inline constexpr int kBodyTextSize = 31000;

struct MessageRecord {
    uint32_t flags;  // the first record's flags apply to all
    char* sender;
    char* date;
    char* subject;
    char* body;
    int16_t attachmentCount;
    AttachmentEntry* attachments;
    char priority[32];
    MessageRef* ref;
    int32_t unread;
    int32_t value79;
    char* to;
    char* cc;
    char* bcc;
    int16_t contextId;
};

// An address-book entry as the host lists it (selector 26); each name buffer
// holds kEntryNameSize bytes.
inline constexpr int kEntryNameSize = 1025;
struct HostNameEntry {
    char* name;
    int16_t kind;
};
// Folder and address-book names as selectors 32 and 25 lay them out.
inline constexpr int kFolderNameStride = 65;
inline constexpr int kBookNameStride = 256;

struct HostContext {
    int16_t contextId;
    char* postOfficePath;  // at least 260 bytes
    char* userName;        // at least 1024 bytes
    char* password;        // kept complemented
    int32_t value396;
    int32_t toCapacity;
    int32_t ccCapacity;
    int32_t bccCapacity;
    int16_t attachmentCount;
    AttachmentEntry* attachments;
    char* subject;
    char* body;
    int16_t priority;  // 0 low, 2 high, else normal
    int32_t value79;
    char* addressBookName;
    int16_t moveAgreed;
    MailSystemEntry* mailSystems;
    int16_t mailSystemCount;
};

// The host's callbacks: slot N of the host is entry N / 4.
struct HostCallbacks {
    void (*sent)(HostContext*, PendingRecipient*, int count);                                // 0
    void (*message)(HostContext*, int stringId);                                             // 4
    void* slot8;                                                                             // 8
    int (*mayGoAhead)(HostContext*, int one);                                                // 12
    int (*attachmentType)(HostContext*, const char* name, int zero);                         // 16
    int (*produceAttachment)(HostContext*, int32_t value, const char* type, char* pathOut);  // 20, MAX_PATH bytes
    int (*writeBlock)(HostContext*, const char* buffer, int length, int file);               // 24
    int (*writeHeader)(HostContext*, MessageRecord*, int file);                              // 28
    void (*writeSystemName)(HostContext*, int id, char* place);                              // 32
    void (*showStatus)(HostContext*, int stringId, const char* text);                        // 36
    void (*endStatus)(HostContext*);                                                         // 40
    void* slot44;                                                                            // 44
    int (*reportPending)(HostContext*, int id, PendingRecipient*, int count);                // 48
    void* slot52;                                                                            // 52
    int (*growList)(HostContext*, char** list, int kind, int minusOne);                      // 56
    void* slot60;                                                                            // 60
    int (*roomForAttachments)(HostContext*, MessageRecord*, int count);                      // 64
    int (*mustSendNow)(HostContext*, int id, int value, int one);                            // 68
    int (*queuedSend)(HostContext*, int id, int value, int zero, int one);                   // 72
    void (*beforeQueuedSend)(HostContext*, int one);                                         // 76
    void (*notFound)(HostContext*, PendingRecipient*);                                       // 80
    int (*askPassword)(HostContext*, void* window);                                          // 84
    void* slot88;                                                                            // 88
    int (*askYesNo)(int zero, int one, const char* text);                                    // 92
    int (*beginStatus)(StatusRecord*);                                                       // 96
    void (*statusLine)(const char* text);                                                    // 100
    void* slot104;                                                                           // 104
    void (*progress)(int step);                                                              // 108
    void (*endDisplay)();                                                                    // 112
};
static_assert(offsetof(HostCallbacks, endDisplay) == 112 / 4 * sizeof(void*));
static_assert(offsetof(HostCallbacks, askPassword) == 84 / 4 * sizeof(void*));

}  // namespace mailbridge

// Arguments a3 to a12 are 32-bit values or pointers; pointer-size words here.
extern "C" typedef intptr_t (*CallCodeProc)(intptr_t selector, mailbridge::HostContext* context, intptr_t a3,
                                            intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8,
                                            intptr_t a9, intptr_t a10, intptr_t a11, intptr_t a12);
