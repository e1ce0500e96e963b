/*
 * Runs the free-text search of the contact and group tables and turns the matching records into a
 * list lookup. DbfTextSearch calls DbfCollectTextHits, which prepares the process-wide matcher,
 * lets the related-table passes gather record numbers in one hit list, then walks the searched
 * table to join those hits with records whose own text matches. A related pass leads back to the
 * searched table through a link field, a relation tag or both. Both stages read the pattern from
 * the shared matcher, so Prepare has to come before them and Clear after the last test.
 */
#include "tables/text_search.h"

#include <cctype>
#include <new>

#include "store/blob_store.h"
#include "store/progress_reporter.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/strings.h"
#include "tables/activity_criteria.h"
#include "tables/activity_cursor.h"
#include "tables/email_cursor.h"
#include "tables/history_cursor.h"
#include "tables/relation.h"
#include "tables/sort_key.h"
#include "tables/table_base.h"
#include "tables/table_services.h"
#include "xbase/collation.h"

// ------------------------------------------------------------------ matcher

CDbfTextMatcher& DbfTextMatcher() {
    // Built on the first call and shared from then on, so a Prepare by one search replaces the
    // pattern for every other user.
    static CDbfTextMatcher matcher;
    return matcher;
}

bool CDbfTextMatcher::Same(uint8_t a, uint8_t b) const { return m_fold[a] == m_fold[b]; }

// Copies the pattern, then builds the Knuth-Morris-Pratt table: m_failure[j] is the length of the
// longest proper prefix of the first j pattern bytes that also ends them, with -1 at index 0. For
// ABAB the table is -1, 0, 0, 1, 2, so a mismatch after ABA goes on with one byte already matched.
int CDbfTextMatcher::Prepare(const char* pattern, int length, int wholeWord, int caseFold) {
    Clear();
    m_nWholeWord = wholeWord ? 1 : 0;
    m_nCaseFold = caseFold ? 1 : 0;
    // The fold table is the collation's upper-case table in force now, which
    // follows the database's locale.
    // Without folding the table is the identity, so that one look-up per
    // byte serves both cases.
    const xbase::Collation& collation = xbase::CurrentCollation();
    // The table is copied, so a later change of collation is seen only at the next Prepare. The
    // loops below fold the pattern through it and need it filled.
    for (int c = 0; c < 256; ++c)
        m_fold[c] = m_nCaseFold ? collation.upper[static_cast<size_t>(c)] : static_cast<uint8_t>(c);
    try {
        if (length > 0 && pattern != nullptr) m_pattern.assign(pattern, pattern + length);
        m_folded.resize(m_pattern.size());
        m_failure.assign(m_pattern.size() + 1, 0);
    } catch (const std::bad_alloc&) {
        Clear();
        return DAL_NO_MEMORY;
    }
    m_failure[0] = -1;
    const int n = static_cast<int>(m_pattern.size());
    for (int i = 0; i < n; ++i) m_folded[static_cast<size_t>(i)] = m_fold[m_pattern[static_cast<size_t>(i)]];
    int k = -1;
    for (int i = 0; i < n; ++i) {
        // Falls back to ever shorter prefixes until one can be extended by byte i; at -1 none is
        // left and the increment below restarts at length 0.
        while (k >= 0 && !Same(m_pattern[static_cast<size_t>(k)], m_pattern[static_cast<size_t>(i)]))
            k = m_failure[static_cast<size_t>(k)];
        m_failure[static_cast<size_t>(i) + 1] = ++k;
    }
    m_bPrepared = true;
    return DAL_OK;
}

// Leaves the flags and the fold table as they are. Find reports an empty pattern as found, so
// nothing should be matched between Clear and the next Prepare.
void CDbfTextMatcher::Clear() {
    m_pattern.clear();
    m_pattern.shrink_to_fit();
    m_folded.clear();
    m_failure.clear();
    m_bPrepared = false;
}

// Reads the text once without stepping back: i only grows, while j, the number of pattern bytes
// matched so far, drops through the failure table on a mismatch. Searching AAB for AB, the second
// A drops j from 1 to 0 and matches as a new start, B completes the pattern at i = 3, and 3 - 2
// gives offset 1.
int CDbfTextMatcher::Find(const uint8_t* bytes, int length, int from) const {
    const int n = static_cast<int>(m_pattern.size());
    if (n == 0) return from;
    // The pattern is kept folded; each text byte is folded once.
    const uint8_t* pattern = m_folded.data();
    const int32_t* failure = m_failure.data();
    int i = from, j = 0;
    while (j < n && i < length) {
        const uint8_t c = m_fold[bytes[i]];
        while (j >= 0 && pattern[j] != c) j = failure[j];
        ++i;
        ++j;
    }
    return j == n ? i - n : -1;
}

namespace {

// The zero byte is no boundary, which is why zero padding has to be cut off before a whole-word
// test. The parameter is unsigned because the ctype functions must not be given negative values
// other than EOF.
bool WordBoundary(uint8_t c) { return std::isspace(c) != 0 || std::ispunct(c) != 0; }

}  // namespace

// An occurrence that fails the whole-word test does not end the search. Looking for cat in "concat
// cat", the hit at 3 follows an n and is passed over; the one at 7 follows a space and ends with
// the text, so the result is 1.
int CDbfTextMatcher::Contains(const uint8_t* bytes, int length) const {
    const int n = static_cast<int>(m_pattern.size());
    for (int from = 0; from <= length;) {
        const int at = Find(bytes, length, from);
        if (at < 0) return 0;
        if (!m_nWholeWord) return 1;
        const bool before = at == 0 || WordBoundary(bytes[at - 1]);
        const bool after = at + n >= length || WordBoundary(bytes[at + n]);
        if (before && after) return 1;
        // Goes on one byte later, not behind the occurrence, since the next one may overlap it.
        from = at + 1;
    }
    return 0;
}

int CDbfTextMatcher::ContainsBlob(CBlobStore& store, long blobId) const {
    CBedrockBuffer value;
    if (!store.Read(static_cast<LONG>(blobId), value)) return 0;
    return Contains(value.GetData(), static_cast<int>(value.GetLength()));
}

CDbfSearchFields DbfSearchFieldsOf(CDbfSchema* schema) {
    CDbfSearchFields fields;
    if (schema == nullptr) return fields;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)schema->GetBlobFieldIds(fields.blobs);
    CVaultFieldList all;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)schema->GetFieldIdsByPosition(all);
    for (int32_t id : all) {
        const CDbfFieldDefinition* definition = schema->FindField(id);
        if (definition != nullptr && (definition->GetType() & 0xFFFF) == VAL_BINARY) fields.binaries.Add(id);
    }
    return fields;
}

// The record bytes are tested first because the cursor already holds them, while the other values
// are fetched field by field. The first match ends the test, and so does the first value that
// cannot be read, which counts as no match.
int DbfRecordContainsText(CDbfCursor& cursor, const CDbfTextMatcher& matcher, const CDbfSearchFields& fields) {
    CDbfDataSlot* slot = cursor.GetDataSlot();
    xbase::DataFile* file = slot != nullptr ? slot->get() : nullptr;
    if (file == nullptr) return 0;
    const std::vector<uint8_t>& record = cursor.GetRecordBytes();
    const size_t width = std::min(static_cast<size_t>(file->RecordWidth()), record.size());
    if (matcher.Contains(record.data(), static_cast<int>(width))) return 1;
    // Large Binary values are read whole, so that the whole-word test sees both
    // sides of every occurrence and folds by the same table as the record
    // bytes; Binary values are stored encoded, so their bytes are searched as
    // read back.
    for (const CVaultFieldList* list : {&fields.blobs, &fields.binaries}) {
        for (int32_t field : *list) {
            CVaultValue value;
            if (cursor.GetFieldValue(field, value) != DAL_OK) return 0;
            const CBedrockBuffer& bytes = value.GetBufferRef();
            int length = static_cast<int>(bytes.GetLength());
            // A Binary value comes back filled to its field length with zero
            // bytes; the text ends before them.
            if (list == &fields.binaries)
                while (length > 0 && bytes.GetData()[length - 1] == 0) --length;
            if (length == 0) continue;
            if (matcher.Contains(bytes.GetData(), length)) return 1;
        }
    }
    return 0;
}

// Builds the field lists anew on each call; a loop over many records should build them once and
// use the other overload.
int DbfRecordContainsText(CDbfCursor& cursor, const CDbfTextMatcher& matcher) {
    return DbfRecordContainsText(cursor, matcher, DbfSearchFieldsOf(cursor.GetSchema()));
}

// ------------------------------------------------------------------ passes

namespace {

struct TableParts {
    CDbfSchema* schema = nullptr;
    CDbfDataSlot* data = nullptr;
    CDbfIndexSlot* index = nullptr;
    int32_t Count() const { return data != nullptr && data->get() != nullptr ? (*data)->RecordCount() : 0; }
};

TableParts PartsOf(CDbfTableServices& services, int table) {
    TableParts parts;
    // Only hands out the table's slots: always DAL_OK.
    (void)services.TableFiles().GetTableFiles(table, &parts.schema, &parts.data, &parts.index);
    return parts;
}

// A progress report that is always finished.
class Progress {
public:
    // With a null reporter, whether unwanted or not there, Start, Step and Finish do nothing and
    // return DAL_OK.
    Progress(CDbfTableServices& services, bool on) : m_pReporter(on ? services.progress : nullptr) {}
    ~Progress() {
        // A destructor only closes the progress display; the search has returned its status.
        if (m_bStarted) (void)m_pReporter->Finish(0);
    }
    int Start(int total, unsigned textId) {
        if (m_pReporter == nullptr) return DAL_OK;
        m_text = DbfLoadString(textId);
        // Set before the reporter is called, so that the destructor also closes a display whose
        // Start fails.
        m_bStarted = true;
        return m_pReporter->Start(0, total, m_text.GetString(), 0, 0) != DAL_OK ? DAL_CANCELLED : DAL_OK;
    }
    int Step(int position) {
        if (m_pReporter == nullptr) return DAL_OK;
        return m_pReporter->Step(position, m_text.GetString()) != DAL_OK ? DAL_CANCELLED : DAL_OK;
    }
    int Finish() {
        if (!m_bStarted) return DAL_OK;
        // Cleared first, so that the destructor does not finish the display a second time,
        // whatever the reporter returns.
        m_bStarted = false;
        return m_pReporter->Finish(DAL_OK);
    }

private:
    CProgressReporter* m_pReporter;
    CString m_text;
    bool m_bStarted = false;
};

// The record number of the id in the record-id tag, 0 when absent.
int32_t FindRecord(xbase::Tag& tag, const std::string& key) {
    if (tag.Seek(key) != xbase::kSeekFound || !tag.HasCurrent()) return 0;
    const std::string found = tag.CurrentKey();
    if (found.size() < key.size() || found.compare(0, key.size(), key) != 0) return 0;
    return static_cast<int32_t>(tag.RecordNumber());
}

void AddHit(CDbfRecNoArray& hits, int32_t record) {
    // Drops the 0 that FindRecord gives for a missing id, and records already reached through
    // another related record.
    if (record > 0 && !hits.Contains(record)) hits.Insert(record);
}

// Whether a record carrying the access field may be shown: public, no private
// filter, or the current user's own private record.
bool MayShow(CDbfTableServices& services, CDbfCursor& cursor, int privateFilter) {
    if (!privateFilter) return true;
    int access = 0;
    // While the filter is on, a record whose access or id cannot be read stays hidden.
    if (DbfReadNumberField(cursor, FLD_ACCESS, &access) != DAL_OK) return false;
    if (access == ACCESS_PUBLIC) return true;
    CVaultId id;
    if (DbfReadIdField(cursor, FLD_UNIQUE_ID, id) != DAL_OK) return false;
    return services.IsPrivateRecord(id.GetText(), cursor.GetRecordNumber());
}

// The related records of one table: text-tested, and those that the current
// user may see add the searched records they point to.
int RelatedPass(CDbfTableServices& services, CDbfRecNoArray& hits, xbase::Tag& recordIdTag, int relatedTable,
                int32_t linkField, xbase::Tag* relationTag, unsigned textId, int privateFilter) {
    const TableParts parts = PartsOf(services, relatedTable);
    if (parts.schema == nullptr || parts.data == nullptr || parts.data->get() == nullptr) return DAL_ERROR;
    std::unique_ptr<CDbfCursor> cursor;
    if (relatedTable == DBF_TABLE_ACTIVITY)
        cursor = std::make_unique<CDbfActivityCursor>(parts.data, parts.index, parts.schema, nullptr);
    else
        cursor = std::make_unique<CDbfCursor>(parts.data, parts.index, parts.schema, nullptr);
    cursor->Reset();
    CVaultId user;
    // Without a current user the id stays null, which the user check treats as no user.
    if (relatedTable == DBF_TABLE_ACTIVITY) (void)services.GetCurrentUserId(user);
    const CDbfTextMatcher& matcher = DbfTextMatcher();
    const CDbfSearchFields fields = DbfSearchFieldsOf(parts.schema);
    const int32_t count = parts.Count();
    Progress progress(services, true);
    if (int status = progress.Start(count, textId); status != DAL_OK) return status;
    // Record numbers start at 1. The count was taken before the loop, so records appended
    // meanwhile are not visited. The early returns leave closing the display to the destructor of
    // progress.
    for (int32_t record = 1; record <= count; ++record) {
        if (int status = progress.Step(record); status != DAL_OK) return status;
        if (int status = cursor->GoToRecord(record, 0); status != DAL_OK) return status;
        if (cursor->IsDeleted() == 1) continue;
        // Records another user keeps private are neither searched nor reported.
        if (relatedTable == DBF_TABLE_ACTIVITY && privateFilter &&
            static_cast<CDbfActivityCursor*>(cursor.get())->CheckUser(user.GetText()) != 1)
            continue;
        if (relatedTable == DBF_TABLE_CONTACT && !MayShow(services, *cursor, privateFilter)) continue;
        if (!DbfRecordContainsText(*cursor, matcher, fields)) continue;
        if (linkField != 0) {
            CVaultId link;
            if (DbfReadIdField(*cursor, linkField, link) == DAL_OK && !link.IsNull())
                AddHit(hits, FindRecord(recordIdTag, DbfIdKey(link)));
        }
        // The relation tag's keys hold this record's id followed by the related id, so its
        // relations lie side by side behind one prefix. With four-character ids for illustration,
        // key AAAABBBB belongs to record AAAA and leads to record BBBB.
        if (relationTag != nullptr) {
            CVaultId own;
            if (DbfReadIdField(*cursor, FLD_UNIQUE_ID, own) != DAL_OK) continue;
            const std::string prefix = DbfIdKey(own);
            if (relationTag->Seek(prefix) < 0) continue;
            while (relationTag->HasCurrent()) {
                const std::string key = relationTag->CurrentKey();
                if (key.size() < prefix.size() * 2 || key.compare(0, prefix.size(), prefix) != 0) break;
                AddHit(hits, FindRecord(recordIdTag, key.substr(prefix.size(), prefix.size())));
                int64_t moved = 0;
                // A Skip that fails or does not move by exactly one key ends the walk; without
                // this test the last key could be read again and again.
                if (relationTag->Skip(1, &moved) < 0 || moved != 1) break;
            }
        }
    }
    return progress.Finish();
}

}  // namespace

// An activity can lead to contacts by two routes, the scheduled-for field and the relation tag,
// and AddHit drops a contact met by both. History and e-mail records have the field alone.
int32_t RelatedLinkField(CDbfTableServices& services, int relatedTable, xbase::Tag** relationTag) {
    if (relationTag != nullptr) *relationTag = nullptr;
    switch (relatedTable) {
        case DBF_TABLE_ACTIVITY:
            if (relationTag != nullptr) *relationTag = DbfRelationTag(services.TableFiles(), DBF_TAG_ACT_CONT);
            return FLD_ACTIVITY_SCHEDULED_FOR;
        case DBF_TABLE_HISTORY: return FLD_HIST_CONTACT;
        case DBF_TABLE_EMAIL: return FLD_EMAIL_CONTACT;
        default: return 0;
    }
}

// For contacts the field is 0 and the relation tag alone leads to groups. A table without a case
// here gets neither, so a pass over it would add no hits.
int32_t RelatedGroupLinkField(CDbfTableServices& services, int relatedTable, xbase::Tag** relationTag) {
    if (relationTag != nullptr) *relationTag = nullptr;
    switch (relatedTable) {
        case DBF_TABLE_ACTIVITY: return FLD_ACTIVITY_GROUP;
        case DBF_TABLE_HISTORY: return FLD_HIST_GROUP;
        case DBF_TABLE_CONTACT:
            if (relationTag != nullptr) *relationTag = DbfRelationTag(services.TableFiles(), DBF_TAG_CONT_GRP);
            return 0;
        default: return 0;
    }
}

int SearchRelatedRecords(CDbfTableServices& services, CDbfRecNoArray& hits, xbase::Tag& recordIdTag, int relatedTable,
                         int privateFilter) {
    xbase::Tag* relationTag = nullptr;
    const int32_t link = RelatedLinkField(services, relatedTable, &relationTag);
    const unsigned text = relatedTable == DBF_TABLE_ACTIVITY  ? IDS_DBF_SEARCH_ACTIVITIES
                          : relatedTable == DBF_TABLE_HISTORY ? IDS_DBF_SEARCH_HISTORY
                                                              : IDS_DBF_SEARCH_EMAIL;
    return RelatedPass(services, hits, recordIdTag, relatedTable, link, relationTag, text, privateFilter);
}

int SearchRelatedGroupRecords(CDbfTableServices& services, CDbfRecNoArray& hits, xbase::Tag& recordIdTag,
                              int relatedTable, int privateFilter) {
    xbase::Tag* relationTag = nullptr;
    const int32_t link = RelatedGroupLinkField(services, relatedTable, &relationTag);
    return RelatedPass(services, hits, recordIdTag, relatedTable, link, relationTag, IDS_DBF_SEARCH_GROUPS,
                       privateFilter);
}

// ------------------------------------------------------------------ the search

int DbfCollectTextHits(CDbfTable& table, CDbfTableServices& services, int tableIndex, const CString& text,
                       const CVaultSortOrder& order, uint32_t flags, int wholeWord, std::vector<int32_t>& records) {
    // The list can be partly filled when a later step fails, so callers may use it only after
    // DAL_OK.
    records.clear();
    CDbfTextMatcher& matcher = DbfTextMatcher();
    if (int status = matcher.Prepare(text.GetString(), text.GetLength(), wholeWord, 1); status != DAL_OK) return status;
    const bool contacts = tableIndex == DBF_TABLE_CONTACT;
    CDbfRecNoArray hits(20);
    hits.SetOrder(RECNO_ORDER_ASCENDING);
    const TableParts parts = PartsOf(services, tableIndex);
    xbase::Tag* recordIdTag = DbfFindTableTag(services.TableFiles(), tableIndex, DBF_TAG_RECORD_ID);
    if (recordIdTag == nullptr || parts.schema == nullptr) return DAL_ERROR;
    const int privateFilter = table.GetPrivateFilter();

    // Pairs each flag bit with the related table it asks for; for groups the own-records bit
    // stands for the related contacts. With flags 0x3 a contact search runs the activity pass and
    // tests the contacts' own text, while a group search runs the activity and contact passes.
    static const struct {
        uint32_t bit;
        int table;
    } kContactPasses[] = {{SEARCH_ACTIVITIES, DBF_TABLE_ACTIVITY},
                          {SEARCH_HISTORY, DBF_TABLE_HISTORY},
                          {SEARCH_EMAIL, DBF_TABLE_EMAIL}},
      kGroupPasses[] = {{SEARCH_ACTIVITIES, DBF_TABLE_ACTIVITY},
                        {SEARCH_HISTORY, DBF_TABLE_HISTORY},
                        {SEARCH_OWN_RECORDS, DBF_TABLE_CONTACT}};
    // The conditional needs one array type, so both lists must keep the same number of rows.
    for (const auto& pass : contacts ? kContactPasses : kGroupPasses) {
        if ((flags & pass.bit) == 0) continue;
        const int status = contacts
                               ? SearchRelatedRecords(services, hits, *recordIdTag, pass.table, privateFilter)
                               : SearchRelatedGroupRecords(services, hits, *recordIdTag, pass.table, privateFilter);
        if (status != DAL_OK) return status;
    }

    CDbfCursor cursor(parts.data, parts.index, parts.schema, nullptr);
    cursor.Reset();
    CDbfSortKeys keys;
    keys.MakeCurrent();
    const bool sorted = !order.IsEmpty();
    if (sorted) {
        if (int status = keys.Init(*parts.schema, order); status != DAL_OK) return status;
    }
    // Without a sort order the record numbers go straight into the result, ascending because the
    // loop below counts upwards, and the comma expression yields 0 as the status. With one, the
    // records wait in keys and are read back after the loop.
    auto put = [&](CDbfCursor& at) {
        return sorted ? keys.PutRecord(at) : (records.push_back(at.GetRecordNumber()), 0);
    };

    const CDbfSearchFields fields = DbfSearchFieldsOf(parts.schema);
    // Contacts are tested for their own text only when the flag asks for it; groups always are,
    // since that bit already means the contact pass there.
    const bool testOwn = !contacts || (flags & SEARCH_OWN_RECORDS) != 0;
    const int32_t total = parts.Count();
    Progress progress(services, contacts);
    if (int status = progress.Start(total, IDS_DBF_SEARCH_CONTACTS); status != DAL_OK) return status;
    for (int32_t record = 1; record <= total; ++record) {
        if (int status = progress.Step(record); status != DAL_OK) return status;
        if (int status = cursor.GoToRecord(record, 0); status != DAL_OK) return status;
        // Comes before the look into hits, so a deleted record is left out even when a related
        // record points to it.
        if (cursor.IsDeleted() == 1) continue;
        bool hit = hits.Contains(record) == 1;
        if (!hit && testOwn && MayShow(services, cursor, privateFilter) &&
            DbfRecordContainsText(cursor, matcher, fields))
            hit = true;
        if (!hit) continue;
        if (int status = put(cursor); status != DAL_OK) return status;
    }
    if (int status = progress.Finish(); status != DAL_OK) return status;

    if (sorted) {
        if (int status = keys.GetInit(); status != DAL_OK) return status;
        for (;;) {
            int32_t record = 0;
            // A negative result is an error, 0 is the end, and otherwise one record number has
            // been delivered.
            const int got = keys.Get(&record);
            if (got < 0) return got;
            if (got == 0) break;
            if (record > 0) records.push_back(record);
        }
    }
    matcher.Clear();
    return DAL_OK;
}

int DbfTextSearch(CDbfTable& table, CDbfTableServices& services, int tableIndex, const CString& text,
                  const CVaultSortOrder& order, uint32_t flags, int wholeWord, int* count) {
    std::vector<int32_t> records;
    // A failed or cancelled search returns its status here, before the table's lookup is started.
    if (int status = DbfCollectTextHits(table, services, tableIndex, text, order, flags, wholeWord, records);
        status != DAL_OK)
        return status;
    return table.StartListLookup(order, 1, records, count);
}
