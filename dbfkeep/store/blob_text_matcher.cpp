// Searching a value's bytes for a pattern, read once in order.
#include "store/blob_store.h"

CBlobTextMatcher::CBlobTextMatcher(CBlobStore& store, const char* pattern, LONG length, BOOL ignoreCase)
    : m_store(store), m_ignoreCase(ignoreCase != FALSE) {
    for (int c = 0; c < 256; ++c) {
        char in = static_cast<char>(c), out = in;
        if (m_ignoreCase && c != 0 && LCMapString(GetUserDefaultLCID(), LCMAP_UPPERCASE, &in, 1, &out, 1) != 1)
            out = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : in;
        m_upper[c] = static_cast<BYTE>(out);
    }
    if (pattern && length > 0)
        for (LONG i = 0; i < length; ++i) m_pattern.push_back(Fold(static_cast<BYTE>(pattern[i])));
    // Knuth-Morris-Pratt failure table, so that the value is read once, in order.
    m_failure.assign(m_pattern.size() + 1, 0);
    m_failure[0] = -1;
    for (size_t i = 1, k = 0; i < m_pattern.size(); ++i) {
        while (k > 0 && m_pattern[i] != m_pattern[k]) k = static_cast<size_t>(m_failure[k]);
        if (m_pattern[i] == m_pattern[k]) ++k;
        m_failure[i + 1] = static_cast<LONG>(k);
    }
}

BOOL CBlobTextMatcher::Search(LONG id) {
    CBlobReader reader(m_store, id);
    if (!reader.IsOpen()) return FALSE;
    if (m_pattern.empty()) return TRUE;
    BYTE piece[BLOB_PAGE_SIZE];
    size_t matched = 0;
    for (;;) {
        LONG got = reader.Read(piece, BLOB_PAGE_SIZE);
        if (got <= 0) return FALSE;
        for (LONG i = 0; i < got; ++i) {
            BYTE c = Fold(piece[i]);
            while (matched > 0 && c != m_pattern[matched]) matched = static_cast<size_t>(m_failure[matched]);
            if (c == m_pattern[matched]) ++matched;
            if (matched == m_pattern.size()) return TRUE;
        }
    }
}
