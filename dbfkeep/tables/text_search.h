#pragma once
// The text search of the contact and group tables: every record whose own
// stored text (the record bytes and its Large Binary values) or a related
// record pointing back to it contains a search text, case-insensitively
// through the collation's upper-case table and, when asked, as a whole word.
// The hits are sorted in the caller's order and become the table's list
// lookup.
#include <cstdint>
#include <string>
#include <vector>

#include "mfc/cstring.h"
#include "outside/vault/vault_lists.h"
#include "tables/recno.h"

class CBlobStore;
class CDbfCursor;
struct CDbfTableServices;
class CDbfTable;
namespace xbase {
class Tag;
}

// Flag bits of CVaultTable::Search.
enum : uint32_t {
    SEARCH_OWN_RECORDS = 0x1,  // contact table: its own records; group table: related contacts
    SEARCH_ACTIVITIES = 0x2,
    SEARCH_HISTORY = 0x4,
    SEARCH_EMAIL = 0x8,  // contact table only
};

// Knuth-Morris-Pratt search over raw bytes, optionally folding both sides
// through the collation's upper-case table and restricting hits to whole
// words. One object serves the process (DbfTextMatcher); a search holds its
// pattern from Prepare to Clear.
class CDbfTextMatcher {
public:
    // 0, or DAL_NO_MEMORY when the pattern cannot be copied.
    [[nodiscard]] int Prepare(const char* pattern, int length, int wholeWord, int caseFold);
    // Offset of the first occurrence at or after `from`, or -1. An empty
    // pattern is found at once.
    [[nodiscard]] int Find(const uint8_t* bytes, int length, int from = 0) const;
    // 1 when the pattern occurs (as a whole word when the flag says so).
    [[nodiscard]] int Contains(const uint8_t* bytes, int length) const;
    // Whether a Large Binary value contains the pattern, by the same rules; 0
    // also when the value cannot be read.
    [[nodiscard]] int ContainsBlob(CBlobStore& store, long blobId) const;
    void Clear();

    bool IsPrepared() const { return m_bPrepared; }
    int GetWholeWord() const { return m_nWholeWord; }
    int GetCaseFold() const { return m_nCaseFold; }
    int GetLength() const { return static_cast<int>(m_pattern.size()); }

private:
    bool Same(uint8_t a, uint8_t b) const;

    std::vector<int32_t> m_failure;
    int m_nWholeWord = 0;
    int m_nCaseFold = 0;
    std::vector<uint8_t> m_pattern;
    std::vector<uint8_t> m_folded;  // the pattern through the fold table
    bool m_bPrepared = false;
    uint8_t m_fold[256] = {};
};

// The process-wide matcher.
CDbfTextMatcher& DbfTextMatcher();

// The fields of a table whose values are searched besides the record bytes:
// the Large Binary fields, and the Binary fields (stored encoded).
struct CDbfSearchFields {
    CVaultFieldList blobs;
    CVaultFieldList binaries;
};
CDbfSearchFields DbfSearchFieldsOf(class CDbfSchema* schema);

// Whether the cursor's record (its bytes, then its Large Binary values in the
// schema's order, then its Binary values) contains the matcher's pattern; 0
// when a value cannot be read.
[[nodiscard]] int DbfRecordContainsText(CDbfCursor& cursor, const CDbfTextMatcher& matcher,
                                        const CDbfSearchFields& fields);
[[nodiscard]] int DbfRecordContainsText(CDbfCursor& cursor, const CDbfTextMatcher& matcher);

// The link field of a related table for the contact table (0 for none) and
// the relation tag that links it, or null.
int32_t RelatedLinkField(CDbfTableServices& services, int relatedTable, xbase::Tag** relationTag);
int32_t RelatedGroupLinkField(CDbfTableServices& services, int relatedTable, xbase::Tag** relationTag);

// One related-table pass: the records of the related table that contain the
// pattern add the records of the searched table they point to. `privateFilter`
// applies the visibility rules to related records that carry them.
[[nodiscard]] int SearchRelatedRecords(CDbfTableServices& services, CDbfRecNoArray& hits, xbase::Tag& recordIdTag,
                                       int relatedTable, int privateFilter);
[[nodiscard]] int SearchRelatedGroupRecords(CDbfTableServices& services, CDbfRecNoArray& hits, xbase::Tag& recordIdTag,
                                            int relatedTable, int privateFilter);

// The search up to its lookup: the hits in the caller's order.
[[nodiscard]] int DbfCollectTextHits(CDbfTable& table, CDbfTableServices& services, int tableIndex, const CString& text,
                                     const CVaultSortOrder& order, uint32_t flags, int wholeWord,
                                     std::vector<int32_t>& records);
// The whole search of the contact table (DBF_TABLE_CONTACT) or the group table
// (DBF_TABLE_GROUP); ends with the table's list lookup over the hits.
[[nodiscard]] int DbfTextSearch(CDbfTable& table, CDbfTableServices& services, int tableIndex, const CString& text,
                                const CVaultSortOrder& order, uint32_t flags, int wholeWord, int* count);
