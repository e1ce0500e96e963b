#pragma once
// The host callback object a database driver calls back (CVaultHost), and the
// routine that fills the default field descriptions of each record kind.
#include <cstdint>

#include "outside/vault/vault_lists.h"

// Bits of the host's flags word: the driver shows no message with 0x01 or 0x02
// set and reports no progress with 0x04.
enum : uint32_t {
    VAULT_HOST_NO_MESSAGES = 0x01,
    VAULT_HOST_NO_DRIVER_MESSAGES = 0x02,
    VAULT_HOST_NO_PROGRESS = 0x04,
};

// Message styles and the yes answer of a question.
enum {
    VAULT_MESSAGE_NOTICE = 0,
    VAULT_MESSAGE_WARNING = 32,
    VAULT_MESSAGE_YES_NO = 35,
    VAULT_ANSWER_YES = 2,
};

// Lock kinds passed to ReportLocked.
enum {
    LOCK_KIND_DATABASE = 0,
    LOCK_KIND_SECURITY = 1,
    LOCK_KIND_RECORD = 2,
};

// The answer to ReportLocked that asks the driver to try the lock again; any
// other answer gives up.
enum { VAULT_LOCK_ANSWER_RETRY = 3 };

// Appends the default field descriptions of a record kind (1 contact, 2 activity,
// 4 notes/history, 8 e-mail, 16 group) to list, in ascending id order; the lists
// are written down in outside/vault/README.md. 0, or DAL_BAD_DEFINITION for any
// other kind (list untouched).
int VaultFillDefaultFields(int kind, CVaultFieldDescList& list);

// The library's exported name of the same routine.
inline int VaultGlobal194(int kind, CVaultFieldDescList* list) {
    return list ? VaultFillDefaultFields(kind, *list) : -98;
}

// Appends the computed fields that a table definition of the record kind
// shows beside the driver's fields, in ascending id order (listed in
// outside/vault/README.md); 0, or DAL_BAD_DEFINITION for any other kind (list
// untouched).
int VaultFillEntryList(int kind, CVaultEntryList& list);

class CVaultHost {
public:
    CVaultHost() = default;

    // The ten operations, in slot order.
    virtual int GetDefaultFields(int kind, CVaultFieldDescList& list) {  // 1
        return VaultFillDefaultFields(kind, list);
    }
    // Prepares a newly created database on the client's side; non-zero is success.
    virtual int InitializeNewDatabase() = 0;  // 2
    // Takes in an opened database; non-zero is success.
    virtual int OnDatabaseOpened() = 0;               // 3
    virtual int OnDefinitionsChanged() { return 1; }  // 4
    // Progress: a non-zero answer cancels the operation.
    virtual int StartProgress(int low, int high, const char* text, int value, int flag, int reserved) {  // 5
        (void)low;
        (void)high;
        (void)text;
        (void)value;
        (void)flag;
        (void)reserved;
        return 0;
    }
    virtual int StepProgress(int position, const char* text) {
        (void)position;
        (void)text;
        return 0;
    }                                        // 6
    virtual int EndProgress() { return 0; }  // 7
    // Another user holds a lock; VAULT_LOCK_ANSWER_RETRY asks the driver to try again.
    virtual int ReportLocked(int lockKind, const char* holder) {
        (void)lockKind;
        (void)holder;
        return 0;
    }                                                                         // 8
    virtual void ShowBroadcast(const char* text, int value, int firstTime) {  // 9
        (void)text;
        (void)value;
        (void)firstTime;
    }
    // Shows a message; answers the user's choice (VAULT_ANSWER_YES for yes).
    virtual int ShowMessage(const char* text, int style) {
        (void)text;
        (void)style;
        return 0;
    }  // 10

    virtual ~CVaultHost() = default;

    bool MessagesOff() const { return (m_nFlags & (VAULT_HOST_NO_MESSAGES | VAULT_HOST_NO_DRIVER_MESSAGES)) != 0; }
    bool ProgressOff() const { return (m_nFlags & VAULT_HOST_NO_PROGRESS) != 0; }

    // The first data member: the driver reads it directly.
    uint32_t m_nFlags = 0;
};
