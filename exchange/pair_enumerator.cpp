/*
 * Walks key and value pairs one per call, through the hooks OnStart, Rewind and Fetch.
 */
#include "exchange/pair_enumerator.h"

int CPairEnumerator::Start(const char* text, int value) {
    m_text = text ? text : "";
    m_nValue = value;
    return OnStart(m_text, value);
}

// The first call rewinds and passes OnStart what Start kept; FALSE means that Fetch had no further
// pair.
BOOL CPairEnumerator::Next(void* context, Callback callback) {
    if (!m_bStarted) {
        m_bStarted = TRUE;
        Rewind();
        (void)OnStart(m_text, m_nValue);  // the walk goes on whatever it answers
    }
    CString key;
    CString value;
    if (!Fetch(key, value)) return FALSE;
    if (callback) callback(context, key, value);
    return TRUE;
}
