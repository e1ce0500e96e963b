#pragma once
// The base of the host's enumerations of text pairs (a key and a value): a
// derived class fetches the pairs, the base hands them one by one to a
// callback and starts the walk on the first call.
#include <cstdint>

#include "mfc/cstring.h"

class CPairEnumerator {
public:
    using Callback = void (*)(void* context, const char* key, const char* value);

    CPairEnumerator() = default;
    CPairEnumerator(const CPairEnumerator&) = default;
    CPairEnumerator& operator=(const CPairEnumerator&) = default;
    virtual ~CPairEnumerator() = default;

    // Keeps the text and value for the walk and tells OnStart; its answer.
    virtual int Start(const char* text, int value);
    // The first call starts the walk (Rewind, then OnStart with what Start
    // kept); each call then hands the next fetched pair to the callback.
    // FALSE when Fetch has no pair.
    virtual BOOL Next(void* context, Callback callback);
    virtual void Rewind() {}
    // The next pair; FALSE when there is none.
    virtual BOOL Fetch(CString& key, CString& value) {
        (void)key;
        (void)value;
        return FALSE;
    }
    // Told the text and value the walk is for; 1 by default.
    virtual int OnStart(const char* text, int value) {
        (void)text;
        (void)value;
        return 1;
    }

    BOOL IsStarted() const { return m_bStarted; }
    const CString& GetText() const { return m_text; }
    int GetValue() const { return m_nValue; }

private:
    BOOL m_bStarted = FALSE;
    CString m_text;
    int32_t m_nValue = 0;
};
