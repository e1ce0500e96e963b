#pragma once
// The Lotus VIM calls as this module binds them by name at run time, with the
// codes it relies on. Handles are opaque words; positions are 8-byte cursors
// (0 = the start) that each enumeration moves on.
#include <cstdint>

namespace vim {

typedef int32_t Status;
typedef uintptr_t Handle;  // session, address book, container, message, item
typedef uint64_t Position;

struct Ref {  // a message reference
    uint32_t low;
    uint32_t high;
};
static_assert(sizeof(Ref) == 8);

// One attribute asked for or given: for enumerations `buffer` holds `size`
// bytes per entry, one entry after another.
struct AttrDesc {
    int32_t attr;
    int32_t size;
    void* buffer;
};

// One message item as an enumeration lists it.
struct ItemDesc {
    int32_t itemClass;
    char type[32];
    char name[256];
    int32_t size;
    Position ref;
};

// Results.
inline constexpr Status kOk = 0;
inline constexpr Status kFailure = 1;
inline constexpr Status kNeedLogin = 3;
inline constexpr Status kBadPassword = 11;
inline constexpr Status kAmbiguous = 14;
inline constexpr Status kNotFound = 15;
inline constexpr Status kAlreadyOpen = 23;

// Attributes and classes.
inline constexpr int32_t kAttrAddressText = 1;  // an entry's whole address, "name at post office"
inline constexpr int32_t kAttrDate = 19;        // {year*65536 + month*256 + day, minutes << 16 | hours << 24}
inline constexpr int32_t kAttrEntryName = 26;
inline constexpr int32_t kAttrEntryType = 30;  // int32
inline constexpr int32_t kAttrEntryLocation = 31;
inline constexpr int32_t kAttrOriginator = 34;  // 2316 bytes, address at 1292
inline constexpr int32_t kAttrSender = 35;
inline constexpr int32_t kAttrEntryAddress = 38;
inline constexpr int32_t kAttrCategory = 256;
inline constexpr int32_t kAttrBookName = 53;
inline constexpr int32_t kAttrInbox = 58;
inline constexpr int32_t kAttrPriority = 71;   // 'G', int16
inline constexpr int32_t kAttrMailKind = 72;   // capability: 32-byte text
inline constexpr int32_t kAttrRecipient = 75;  // 2316 bytes, address at 1292
inline constexpr int32_t kAttrMessageRef = 76;
inline constexpr int32_t kAttrValue79 = 79;  // 'O'
inline constexpr int32_t kAttrSubject = 91;  // '['
inline constexpr int32_t kAttrEntryRef = 98;
inline constexpr int32_t kAttrUnread = 103;  // int16
inline constexpr int32_t kAttrEntryCount = 269;
inline constexpr int32_t kCapSubjectLimit = 46;
inline constexpr int32_t kCapBodyLimit = 47;
inline constexpr int32_t kCapVersion = 272;
inline constexpr int32_t kClassAttachment = 6;
inline constexpr int32_t kClassText = 62;
inline constexpr int32_t kClassTo = 97;
inline constexpr int32_t kClassCc = 10;
inline constexpr int32_t kClassBcc = 9;
inline constexpr int32_t kFormName = 101;
inline constexpr int32_t kFormAddress = 55;
inline constexpr int32_t kItemFile = 55;  // item data is a file path
inline constexpr int32_t kItemMemory = 0;
inline constexpr int kAddressOffset = 1292;  // in originator and recipient records
inline constexpr int kPersonRecordSize = 2316;

extern "C" {
typedef Status (*InitializeProc)();
typedef Status (*TerminateProc)();
typedef Status (*OpenSessionProc)(const char* path, const char* name, const char* password, int32_t version,
                                  int32_t charset, Handle* session);
typedef Status (*GetDefaultSessionInfoProc)(int32_t pathSize, char* path, int32_t nameSize, char* name);
typedef Status (*CloseSessionProc)(Handle session);
typedef Status (*StatusTextProc)(Handle session, Status status, char* text, int32_t textSize, char* extended,
                                 int32_t extendedSize);
typedef Status (*QueryCapabilityProc)(int32_t item, int32_t size, void* buffer);
typedef Status (*EnumerateAddressBooksProc)(Handle session, Position* position, int32_t direction, int32_t attr,
                                            int32_t size, void* buffer, int32_t* count, int32_t* more);
typedef Status (*OpenAddressBookProc)(Handle session, const char* name, Handle* book);
// `entries` (may be null) receives each entry's position, to name it later.
typedef Status (*EnumerateAddressBookEntriesProc)(Handle book, Position* position, int32_t attr, int32_t size,
                                                  void* buffer, Position* entries, int32_t* count, int32_t* more);
// The entry at `entry`, or (name not null) the entry of that name.
typedef Status (*GetABEntryAttributesProc)(Handle book, Position entry, const char* name, int32_t count,
                                           AttrDesc* attrs);
typedef Status (*CloseAddressBookProc)(Handle book);
typedef Status (*CreateMessageProc)(Handle session, const char* type, Handle* message);
typedef Status (*SetMessageHeaderProc)(Handle message, int32_t attr, int32_t size, const void* value);
typedef Status (*SetMessageRecipientProc)(Handle message, int32_t recipientClass, int32_t form, const char* text);
typedef Status (*SetMessageItemProc)(Handle message, int32_t itemClass, const char* type, const char* name,
                                     int32_t itemType, int32_t size, const void* data);
typedef Status (*SendMessageProc)(Handle message);
typedef Status (*CloseMessageProc)(Handle message);
typedef Status (*OpenMessageContainerProc)(Handle session, const char* name, Handle* container);
typedef Status (*CloseMessageContainerProc)(Handle container);
// direction -1 newest first, 1 oldest first; the filter compares one attribute
// (its value a text for 91 and 256, none for 58).
typedef Status (*EnumerateMessagesProc)(Handle container, Position* position, int32_t direction, int32_t count,
                                        AttrDesc* attrs, int32_t filterAttr, const void* filterValue, int32_t* got,
                                        int32_t* more);
typedef Status (*QueryNewMessagesProc)(Handle container, int32_t* any);
typedef Status (*QueryUnreadMailCountProc)(Handle container, uint32_t* count);
typedef Status (*RemoveMessageProc)(Handle container, Ref ref);
typedef Status (*OpenMessageProc)(Handle container, Ref ref, Handle* message);
typedef Status (*OpenMessageItemProc)(Handle message, int32_t itemClass, const char* type, int32_t itemType,
                                      Handle* item);
typedef Status (*CloseMessageItemProc)(Handle item);
// Items of one class (0: all).
typedef Status (*EnumerateMessageItemsProc)(Handle message, int32_t itemClass, Position* position, int32_t count,
                                            ItemDesc* items, int32_t* got, int32_t* more);
typedef Status (*GetMessageHeaderProc)(Handle message, int32_t count, AttrDesc* attrs);
// Memory: up to `size` bytes into `buffer`, the length into *got. File: `buffer`
// is the path the item is written to.
typedef Status (*GetMessageItemProc)(Handle message, Position item, int32_t itemType, int32_t size, void* buffer,
                                     int32_t* got);
typedef Status (*MarkMessageAsReadProc)(Handle container, Ref ref);
typedef Status (*EnumerateMessageRecipientsProc)(Handle message, int32_t recipientClass, Position* position,
                                                 int32_t count, int32_t size, void* buffer, int32_t* got,
                                                 int32_t* more);
typedef Status (*ReadMessageItemProc)(Handle item, void* buffer, int32_t size, int32_t* got, int32_t* more);
typedef Status (*EnumerateMsgAttrValuesProc)(Handle container, int32_t attr, Position* position, int32_t direction,
                                             int32_t count, int32_t size, void* buffer, int32_t* got, int32_t* more);
typedef Status (*SetMessageCategoryProc)(Handle container, Ref ref, const char* category);
typedef Status (*RemoveMessageCategoryProc)(Handle container, Ref ref, const char* category);
}

}  // namespace vim
