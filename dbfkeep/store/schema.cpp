/*
 * Holds one table's field and index definitions in slot arrays and edits, builds, saves and loads
 * them. A field's id fixes its slot: system fields below DBF_FIRST_USER_FIELD_ID, user fields from
 * there on; index number n belongs in slot n - 1. Callers open an edit with BeginEdit, removals
 * only mark a definition, and CommitEdit drops the marked ones, renumbers the rest and commits the
 * field values. Reset and loading move old definitions to retired lists, so pointers handed out
 * earlier stay valid until Clear or the destructor.
 */
#include "store/schema.h"

#include <algorithm>
#include <new>

#include "store/file_set.h"

void DbfBuildRelationFieldList(CVaultFieldDescList& list) {
    for (const DbfRelationField& f : g_dbfRelationFields) list.Add(f.id, f.type, f.label, f.length, 0, 0, f.engineName);
}

CString DbfUserFieldName(int32_t id) {
    CString name;
    // Pads to at least four digits: id 7 gives USR0007. An id of five digits would make the name
    // longer, which is why callers check DBF_LAST_USER_FIELD_ID.
    name.Format("USR%4.4d", static_cast<int>(id));
    return name;
}

CDbfSchema::CDbfSchema(CDbfServices* services, int tableIndex) { Reset(services, tableIndex); }

CDbfSchema::~CDbfSchema() { DestroyAll(false); }

// Moves the definitions out of their slots without destroying them, so a caller still holding a
// pointer to one doesn't dangle. The retired lists only grow here; DestroyAll empties them.
void CDbfSchema::RetireAll() {
    for (auto& f : m_systemFields)
        if (f) m_retiredFields.push_back(std::move(f));
    for (auto& f : m_userFields)
        if (f) m_retiredFields.push_back(std::move(f));
    for (auto& i : m_indexes)
        if (i) m_retiredIndexes.push_back(std::move(i));
    m_systemFields.clear();
    m_userFields.clear();
    m_indexes.clear();
}

// Retires what is still in the slots first, so that one pass over the retired lists covers both
// current and earlier definitions. With reachStore false they are detached before they are
// destroyed.
void CDbfSchema::DestroyAll(bool reachStore) {
    RetireAll();
    if (!reachStore) {
        // At the schema's end the owner may be going away too: nothing reaches it.
        for (auto& f : m_retiredFields) f->Detach();
        for (auto& i : m_retiredIndexes) i->Detach();
    }
    m_retiredFields.clear();
    m_retiredIndexes.clear();
}

// Binds the schema to a table and empties it. Old definitions are retired rather than destroyed,
// and the edit is closed, so BeginEdit is needed before anything can be added.
void CDbfSchema::Reset(CDbfServices* services, int tableIndex) {
    m_pServices = services;
    m_nTableIndex = tableIndex;
    m_strName = SchemaName(tableIndex);
    m_nEditState = 0;
    m_nChangeKinds = 0;
    RetireAll();
    m_blobFieldIds.reset();
}

// Unlike Reset, this destroys the definitions, the retired ones included, so pointers obtained
// before are no longer valid. The services, table index and name stay as they are.
void CDbfSchema::Clear() {
    DestroyAll(true);
    m_blobFieldIds.reset();
    m_nEditState = 0;
    m_nChangeKinds = 0;
}

CBlobStore* CDbfSchema::GetBlobStore() const { return m_pServices ? m_pServices->OpenBlobStore() : nullptr; }

// ------------------------------------------------------------------ lookups

CDbfFieldDefinition* CDbfSchema::FindField(int32_t fieldId) const {
    if (fieldId < 0) return nullptr;
    if (fieldId < DBF_FIRST_USER_FIELD_ID) {
        return static_cast<size_t>(fieldId) < m_systemFields.size() ? m_systemFields[fieldId].get() : nullptr;
    }
    const size_t slot = static_cast<size_t>(fieldId - DBF_FIRST_USER_FIELD_ID);
    return slot < m_userFields.size() ? m_userFields[slot].get() : nullptr;
}

CDbfIndexDefinition* CDbfSchema::IndexAtSlot(int slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < m_indexes.size() ? m_indexes[slot].get() : nullptr;
}

// Accepts a definition only if it belongs to this schema and is the very object in its id's slot.
// A retired definition can still name this schema but is refused, because its slot is empty or
// holds another object. Null gives null.
CDbfFieldDefinition* CDbfSchema::OwnField(CVaultFieldDefinition* definition) const {
    auto* field = dynamic_cast<CDbfFieldDefinition*>(definition);
    if (!field || field->GetSchema() != this) return nullptr;
    return FindField(field->GetId()) == field ? field : nullptr;
}

CDbfIndexDefinition* CDbfSchema::OwnIndex(CVaultIndexDefinition* definition) const {
    auto* index = dynamic_cast<CDbfIndexDefinition*>(definition);
    if (!index || index->GetSchema() != this) return nullptr;
    // Searches by address instead of by number, so the result doesn't depend on the number the
    // definition carries.
    for (const auto& i : m_indexes)
        if (i.get() == index) return index;
    return nullptr;
}

// Puts a field into the slot its id names, growing the array with empty slots up to it. A field
// already there is destroyed, not retired. The blob id list is dropped because the new field may
// belong in it. False means the id has no slot, and the field passed in is then gone.
bool CDbfSchema::PlaceField(int32_t fieldId, FieldPtr field) {
    if (fieldId < 0 || fieldId > DBF_LAST_USER_FIELD_ID) return false;
    std::vector<FieldPtr>& slots = fieldId < DBF_FIRST_USER_FIELD_ID ? m_systemFields : m_userFields;
    const size_t slot =
        static_cast<size_t>(fieldId < DBF_FIRST_USER_FIELD_ID ? fieldId : fieldId - DBF_FIRST_USER_FIELD_ID);
    if (slot >= slots.size()) slots.resize(slot + 1);
    slots[slot] = std::move(field);
    m_blobFieldIds.reset();
    return true;
}

// The slot is the index number less one, so the highest slot is DBF_LAST_INDEX_NUMBER - 1. The
// definition's own number isn't set here; the caller has to keep the two in step.
bool CDbfSchema::PlaceIndex(int slot, IndexPtr index) {
    if (slot < 0 || slot >= DBF_LAST_INDEX_NUMBER) return false;
    if (static_cast<size_t>(slot) >= m_indexes.size()) m_indexes.resize(slot + 1);
    m_indexes[slot] = std::move(index);
    return true;
}

// ------------------------------------------------------------------ the interface

int CDbfSchema::GetFieldDefinition(int32_t fieldId, CVaultFieldDefinition** definition) {
    if (!definition) return DAL_BAD_DEFINITION;
    *definition = FindField(fieldId);
    return *definition ? DAL_OK : DAL_BAD_DEFINITION;
}

int CDbfSchema::GetIndexDefinition(int32_t indexNumber, CVaultIndexDefinition** definition) {
    if (!definition) return DAL_BAD_DEFINITION;
    *definition = IndexAtSlot(indexNumber - 1);
    return *definition ? DAL_OK : DAL_BAD_DEFINITION;
}

// Adds a field under a given id, or under the first free user id when fieldId is 0. The field is
// placed in its slot before its attributes are set, so each later refusal has to take it out
// again. On success the schema owns the field and the caller gets a plain pointer.
int CDbfSchema::AddField(int32_t fieldId, const CVaultFieldAttributes& attributes, const void* listData, int listLength,
                         CVaultFieldDefinition** definition) {
    if (definition) *definition = nullptr;
    // With user slots 0 and 1 taken and slot 2 empty, the new id is DBF_FIRST_USER_FIELD_ID + 2. A
    // field marked deleted still fills its slot, so its id isn't given out again before the
    // commit.
    if (fieldId == 0) {
        size_t slot = 0;
        while (slot < m_userFields.size() && m_userFields[slot]) ++slot;
        fieldId = DBF_FIRST_USER_FIELD_ID + static_cast<int32_t>(slot);
    }
    if (FindField(fieldId)) return DAL_NOT_FOUND;
    if (!IsOpen()) return DAL_DUPLICATE;
    // An id without a slot (negative, or past what a field name can carry).
    if (fieldId < 0 || fieldId > DBF_LAST_USER_FIELD_ID) return DAL_BAD_DEFINITION;

    FieldPtr field(new (std::nothrow) CDbfFieldDefinition(this, fieldId));
    if (!field) return DAL_NO_MEMORY;
    field->SetEngineName(DbfUserFieldName(fieldId));
    // The pointer is taken before the move, after which the local owner is empty.
    CDbfFieldDefinition* raw = field.get();
    PlaceField(fieldId, std::move(field));

    int status = raw->SetAttributes(attributes, 0xFFFF);
    if (status == DAL_OK && listData) status = raw->SetListData(listData, listLength);
    if (status != DAL_OK) {
        // A refused add leaves no field behind.
        std::vector<FieldPtr>& slots = fieldId < DBF_FIRST_USER_FIELD_ID ? m_systemFields : m_userFields;
        const size_t slot =
            static_cast<size_t>(fieldId < DBF_FIRST_USER_FIELD_ID ? fieldId : fieldId - DBF_FIRST_USER_FIELD_ID);
        // Emptying the slot destroys the field. Trailing empty user slots are then trimmed, so a
        // refused add at a high id doesn't leave the array stretched; empty system slots remain.
        slots[slot].reset();
        while (!m_userFields.empty() && !m_userFields.back()) m_userFields.pop_back();
        m_blobFieldIds.reset();
        return status;
    }
    if (definition) *definition = raw;
    return DAL_OK;
}

// Gives the number for the next index, or 0 when there is no room. A gap is filled first: with
// slots 0 and 2 taken the answer is 2. Without gaps the number follows the last slot, so three
// live indexes give 4, within both limits.
int32_t CDbfSchema::NextIndexNumber() const {
    for (size_t slot = 0; slot < m_indexes.size(); ++slot)
        if (!m_indexes[slot]) return static_cast<int32_t>(slot) + 1;
    int tally = 0;
    // No slot can be empty here, since the loop above would have returned, so the entries are used
    // without a null test.
    for (const auto& i : m_indexes) tally += i->IsDeleted() ? -1 : 1;
    if (tally >= DBF_INDEX_TALLY_LIMIT) return 0;
    const int32_t number = static_cast<int32_t>(m_indexes.size()) + 1;
    return number <= DBF_LAST_INDEX_NUMBER ? number : 0;
}

// Builds a user index completely before placing it. A refused key therefore leaves the index slots
// alone, and the unfinished definition is destroyed on return. A schema without an open edit or an
// empty key list is refused before the index limit is looked at.
int CDbfSchema::AddIndex(const char* name, const CVaultFieldList& keyFields, uint32_t flags,
                         CVaultIndexDefinition** definition) {
    if (definition) *definition = nullptr;
    const int32_t number = NextIndexNumber();
    if (!IsOpen() || keyFields.IsEmpty()) return DAL_DUPLICATE;
    if (number == 0) return DAL_LIMIT_EXCEEDED;

    IndexPtr index(new (std::nothrow) CDbfIndexDefinition(this));
    if (!index) return DAL_NO_MEMORY;
    // The setters mark the schema changed; a refused add puts that back.
    const uint32_t editState = m_nEditState, changeKinds = m_nChangeKinds;
    // The schema is open and the definition a user index: the setter cannot refuse.
    (void)index->SetNumber(number);
    (void)index->SetTagName(FormatUserTagName(number).c_str());
    index->SetName(name);
    // Setting the flags is never refused.
    (void)index->SetFlags(flags);
    if (int status = index->BuildKey(keyFields, DBF_KEY_JOIN_PLUS); status != DAL_OK) {
        m_nEditState = editState;
        m_nChangeKinds = changeKinds;
        return status;
    }
    // The schema is open and the definition a user index: the setter cannot refuse.
    (void)index->SetFilter(DBF_USER_TAG_FILTER);
    CDbfIndexDefinition* raw = index.get();
    PlaceIndex(number - 1, std::move(index));
    if (definition) *definition = raw;
    return DAL_OK;
}

// Only marks the field. It keeps its slot, and its values stay in the store, until CommitEdit
// deletes both; the id lists leave it out from now on.
int CDbfSchema::RemoveField(CVaultFieldDefinition* definition) {
    CDbfFieldDefinition* field = OwnField(definition);
    if (!field) return DAL_BAD_DEFINITION;
    if (!IsOpen()) return DAL_READ_ONLY;
    if (!(field->GetFlags() & DBF_FIELD_REMOVABLE)) return DAL_BAD_STATE;
    field->SetState(DBF_FIELD_STATE_DELETED);
    NoteChange(SCHEMA_CHANGE_INDEXES | SCHEMA_CHANGE_LAYOUT);
    return DAL_OK;
}

// Marks without testing the DBF_INDEX_USER right: RemoveIndex tests it beforehand, while
// SetDuplicateIndexFields marks the old duplicate index directly.
void CDbfSchema::MarkIndexDeleted(CDbfIndexDefinition* index) {
    index->SetState(DBF_INDEX_STATE_DELETED);
    NoteChange(SCHEMA_CHANGE_INDEXES);
}

int CDbfSchema::RemoveIndex(CVaultIndexDefinition* definition) {
    CDbfIndexDefinition* index = OwnIndex(definition);
    if (!index) return DAL_BAD_DEFINITION;
    if (!IsOpen() || !(index->GetFlags() & DBF_INDEX_USER)) return DAL_READ_ONLY;
    MarkIndexDeleted(index);
    return DAL_OK;
}

int CDbfSchema::GetFieldIds(CVaultFieldList& ids) {
    ids.RemoveAll();
    for (const auto& f : m_systemFields)
        if (f && !f->IsDeleted()) ids.Add(f->GetId());
    for (const auto& f : m_userFields)
        if (f && !f->IsDeleted()) ids.Add(f->GetId());
    return DAL_OK;
}

// Leaves out the duplicate index as well as deleted ones; GetAllIndexNumbers is the variant that
// includes it.
int CDbfSchema::GetIndexIds(CVaultNumberList& numbers) {
    numbers.RemoveAll();
    for (const auto& i : m_indexes)
        if (i && !i->IsDeleted() && !i->IsDuplicate()) numbers.Add(i->GetId());
    return DAL_OK;
}

// Replaces the duplicate index, or just removes it when keyFields is empty. At most one is
// expected to be live, as GetDuplicateIndex returns the first it finds.
int CDbfSchema::SetDuplicateIndexFields(const CVaultFieldList& keyFields) {
    if (!IsOpen()) return DAL_DUPLICATE;
    // Taken while the old index still fills its slot, so the new one goes into another slot. Both
    // exist side by side until CommitEdit erases the marked one and closes the gap.
    const int32_t number = NextIndexNumber();
    CDbfIndexDefinition* old = nullptr;
    // Without a duplicate index `old` stays null, which is what the code below expects.
    (void)GetDuplicateIndex(&old);

    // The new index is made in full before the old one is marked, so that a
    // refused replacement keeps the duplicate index the schema had.
    IndexPtr index;
    const uint32_t editState = m_nEditState, changeKinds = m_nChangeKinds;
    if (!keyFields.IsEmpty()) {
        if (number == 0) return DAL_LIMIT_EXCEEDED;
        index.reset(new (std::nothrow) CDbfIndexDefinition(this));
        if (!index) return DAL_NO_MEMORY;
        // The schema is open and the definition a user index: the setter cannot refuse.
        (void)index->SetNumber(number);
        (void)index->SetTagName(FormatUserTagName(number).c_str());
        index->SetName(DBF_DUPLICATE_INDEX_NAME);
        // Setting the flags is never refused.
        (void)index->SetFlags(DBF_INDEX_ALL_RIGHTS);
        if (int status = index->BuildKey(keyFields, DBF_KEY_JOIN_SEPARATOR); status != DAL_OK) {
            m_nEditState = editState;
            m_nChangeKinds = changeKinds;
            return status;
        }
        // The schema is open and the definition a user index: the setter cannot refuse.
        (void)index->SetFilter(DBF_USER_TAG_FILTER);
        index->SetDuplicateMarker(1);
    }
    // From here on nothing can be refused, so the old index is marked only once its replacement is
    // complete. With an empty key list this line is the whole change.
    if (old) MarkIndexDeleted(old);
    if (index) PlaceIndex(number - 1, std::move(index));
    return DAL_OK;
}

int CDbfSchema::GetDuplicateIndexFields(CVaultFieldList& keyFields) {
    CDbfIndexDefinition* index = nullptr;
    // Without a duplicate index the status is DAL_NOT_FOUND and the caller's list is left
    // unchanged.
    if (int status = GetDuplicateIndex(&index); status != DAL_OK) return status;
    keyFields = index->KeyFields();
    return DAL_OK;
}

// ------------------------------------------------------------------ building

CDbfFieldDefinition* CDbfSchema::AddFieldDefinition(int32_t fieldId, int32_t position,
                                                    const CVaultFieldDesc& description) {
    if (!IsOpen() || fieldId < 0 || fieldId > DBF_LAST_USER_FIELD_ID) return nullptr;
    FieldPtr field(new (std::nothrow) CDbfFieldDefinition(this, fieldId));
    if (!field) return nullptr;
    field->SetEngineName(description.m_strName.c_str());
    field->SetPosition(position);
    CVaultFieldAttributes attributes;
    attributes.m_nType = description.m_nType;
    attributes.m_strLabel = description.m_strLabel.c_str();
    attributes.m_nLength = description.m_nLength;
    attributes.m_nDecimals = description.m_nDecimals;
    attributes.m_nFlags = description.m_nFlags;
    if (field->SetAttributes(attributes, 0xFFFF) != DAL_OK) return nullptr;
    CDbfFieldDefinition* raw = field.get();
    PlaceField(fieldId, std::move(field));
    return raw;
}

// Makes an index with given texts and places it by number, replacing what was in that slot. It
// doesn't ask for an open edit; numbers outside 1..DBF_LAST_INDEX_NUMBER give null.
CDbfIndexDefinition* CDbfSchema::NewIndexDefinition(int32_t number, const char* tagName, const char* name,
                                                    const CVaultFieldList& keyFields, const char* keyExpression,
                                                    const char* filter) {
    if (number < 1 || number > DBF_LAST_INDEX_NUMBER) return nullptr;
    IndexPtr index(new (std::nothrow) CDbfIndexDefinition(this));
    if (!index) return nullptr;
    index->InitSystem(number, tagName, name, keyFields, keyExpression, filter);
    CDbfIndexDefinition* raw = index.get();
    PlaceIndex(number - 1, std::move(index));
    return raw;
}

CDbfIndexDefinition* CDbfSchema::NewIndexDefinition(int32_t number, const char* tagName, const char* name,
                                                    const int32_t keyFields[4], const char* keyExpression,
                                                    const char* filter) {
    // Zero entries of the fixed array are unused places: {3, 5, 0, 0} becomes the list 3, 5. A
    // null array gives an empty list.
    CVaultFieldList ids;
    for (int k = 0; k < 4; ++k)
        if (keyFields && keyFields[k] != 0) ids.Add(keyFields[k]);
    return NewIndexDefinition(number, tagName, name, ids, keyExpression, filter);
}

// Fills the schema from field descriptions and a tag table; the edit must be open. Every id is
// checked before the slots are touched, so a bad description changes nothing. Tag i becomes index
// i + 1 in slot i, the order ReapplyTagTable counts on.
int CDbfSchema::BuildFromDescriptions(const CVaultFieldDescList& descriptions, const DbfTagDefinition* tags,
                                      int tagCount) {
    if (!IsOpen()) return DAL_BAD_STATE;
    int32_t largest = -1;
    for (const CVaultFieldDesc& d : descriptions) {
        if (d.m_nId < 0 || d.m_nId > DBF_LAST_USER_FIELD_ID) return DAL_BAD_DEFINITION;
        if (d.m_nId < DBF_FIRST_USER_FIELD_ID) largest = std::max(largest, d.m_nId);
    }
    // Ids 0, 1 and 4 give five slots, with 2 and 3 empty. Without system fields largest stays -1
    // and the size is 0.
    m_systemFields.resize(static_cast<size_t>(largest + 1));
    m_indexes.resize(tagCount > 0 ? static_cast<size_t>(tagCount) : 0);

    int32_t position = 1;
    for (const CVaultFieldDesc& d : descriptions) {
        CDbfFieldDefinition* field = AddFieldDefinition(d.m_nId, position++, d);
        if (!field) return DAL_NO_MEMORY;
        field->SetState(0);
    }
    // Positions were first given in the order of the descriptions and are now given again in slot
    // order, system fields first. Descriptions listed as 4, 0, 1 end with id 0 at position 1, id 1
    // at 2 and id 4 at 3.
    position = 1;
    for (auto* slots : {&m_systemFields, &m_userFields})
        for (const auto& f : *slots)
            if (f) f->SetPosition(position++);

    for (int i = 0; i < tagCount; ++i) {
        const DbfTagDefinition& tag = tags[i];
        const std::string key = FormatTagExpression(tag.keyExpression);
        CDbfIndexDefinition* index =
            NewIndexDefinition(i + 1, tag.tagName, tag.description, tag.keyFields, key.c_str(), tag.filter);
        if (!index) return DAL_NO_MEMORY;
        index->SetState(0);
    }
    return DAL_OK;
}

// ------------------------------------------------------------------ editing

int CDbfSchema::BeginEdit() {
    if (!m_pServices || !m_pServices->IsInDefinitionEdit()) return DAL_BAD_STATE;
    m_nEditState = SCHEMA_EDIT_OPEN;
    return DAL_OK;
}

// Carries out the marked removals and closes the edit. The order matters: fields go first so that
// indexes over them can be recognised, indexes are then erased and renumbered while the edit is
// still open, and only after that are the field values committed. Pointers to removed definitions
// are invalid afterwards.
int CDbfSchema::CommitEdit() {
    if (!IsOpen()) return DAL_BAD_STATE;
    CBlobStore* store = GetBlobStore();

    // Deleted fields go with their values; the others are numbered in slot order.
    int32_t position = 1;
    for (auto* slots : {&m_systemFields, &m_userFields}) {
        for (auto& f : *slots) {
            if (!f) continue;
            if (f->IsDeleted()) {
                // The values are deleted through the definition, so this has to happen before the
                // definition itself is destroyed.
                f->DeleteAllValueBlobs(store);
                f.reset();
            } else {
                f->SetPosition(position++);
            }
        }
    }
    // An index over a field that is gone goes too (when it may be removed).
    for (auto& i : m_indexes) {
        if (!i || i->IsDeleted()) continue;
        for (int32_t id : i->KeyFields()) {
            CDbfFieldDefinition* field = FindField(id);
            if (!field || field->IsDeleted()) {
                // One missing key field is enough. RemoveIndex only marks the index, so the array
                // being walked isn't altered, and it needs the edit still open. A refusal, for an
                // index without the user right, leaves the index in place.
                RemoveIndex(i.get());
                break;
            }
        }
    }
    // Erasing closes the gaps: slots A, B, C with B deleted become A, C, and C moves from slot 2
    // to slot 1. Slots that were empty before are kept.
    std::erase_if(m_indexes, [](const IndexPtr& i) { return i && i->IsDeleted(); });
    for (size_t slot = 0; slot < m_indexes.size(); ++slot) {
        CDbfIndexDefinition* index = m_indexes[slot].get();
        // Only indexes with generated tag names follow their slot. In the example above C gets
        // number 2 and the tag name made from it; an index with another tag name keeps both as
        // they were.
        if (!index || index->TagName().Left(6) != "USRNDX") continue;
        const int32_t number = static_cast<int32_t>(slot) + 1;
        // The schema is open and the definition a user index: the setter cannot refuse.
        if (index->GetId() != number) (void)index->SetNumber(number);
        const std::string tag = FormatUserTagName(number);
        // The schema is open and the definition a user index: the setter cannot refuse.
        if (index->TagName() != tag.c_str()) (void)index->SetTagName(tag.c_str());
    }

    // Closed only now, because removing and renumbering indexes above depend on an open edit.
    m_nEditState = 0;
    while (!m_indexes.empty() && !m_indexes.back()) m_indexes.pop_back();
    while (!m_userFields.empty() && !m_userFields.back()) m_userFields.pop_back();
    // Fields may have come or gone: the large-binary list is made again on request.
    m_blobFieldIds.reset();

    for (auto* slots : {&m_systemFields, &m_userFields})
        for (auto& f : *slots)
            if (f) {
                // The first failure ends the loop. The edit is closed and the definitions are
                // already rearranged by then, and the fields after the failing one haven't been
                // committed.
                if (DALStatus status = f->CommitValues(store); status != DAL_OK) return status;
            }
    return DAL_OK;
}

// Writes the key expressions of the tag table into the indexes again, slot by slot, whether or not
// an edit is open. For that it opens the edit and grants each index full rights for a moment, then
// puts both back. Empty slots are passed over.
void CDbfSchema::ReapplyTagTable(const DbfTagDefinition* tags, int count) {
    const uint32_t wasOpen = m_nEditState & SCHEMA_EDIT_OPEN;
    m_nEditState |= SCHEMA_EDIT_OPEN;
    for (int i = 0; i < count; ++i) {
        CDbfIndexDefinition* index = IndexAtSlot(i);
        if (!index) continue;
        const uint32_t flags = index->GetFlags();
        // Setting the flags is never refused.
        (void)index->SetFlags(DBF_INDEX_ALL_RIGHTS);
        CVaultFieldList ids;
        for (int32_t id : tags[i].keyFields) ids.Add(id);
        // The edit is open and the definition has every right: the setter cannot refuse.
        (void)index->SetKeyExpression(FormatTagExpression(tags[i].keyExpression).c_str(), ids);
        // Setting the flags is never refused.
        (void)index->SetFlags(flags);
    }
    // Restores just the open bit. Other bits the setters may have raised in m_nEditState are kept.
    m_nEditState = (m_nEditState & ~SCHEMA_EDIT_OPEN) | wasOpen;
}

// ------------------------------------------------------------------ driver reads

int CDbfSchema::GetFieldIdsByPosition(CVaultFieldList& ids) {
    std::vector<CDbfFieldDefinition*> fields;
    for (auto* slots : {&m_systemFields, &m_userFields})
        for (const auto& f : *slots)
            if (f && !f->IsDeleted()) fields.push_back(f.get());
    std::stable_sort(fields.begin(), fields.end(), [](const CDbfFieldDefinition* a, const CDbfFieldDefinition* b) {
        return a->GetPosition() < b->GetPosition();
    });
    ids.RemoveAll();
    for (CDbfFieldDefinition* f : fields) ids.Add(f->GetId());
    return DAL_OK;
}

// Returns -1 for a null name or no match, since 0 is a possible field id. Deleted fields are
// skipped, and system fields are searched before user fields.
int32_t CDbfSchema::FindFieldIdByEngineName(const char* engineName) {
    if (!engineName) return -1;
    for (auto* slots : {&m_systemFields, &m_userFields})
        for (const auto& f : *slots)
            if (f && !f->IsDeleted() && f->EngineName() == engineName) return f->GetId();
    return -1;
}

int CDbfSchema::GetAllIndexNumbers(CVaultNumberList& numbers) {
    numbers.RemoveAll();
    for (const auto& i : m_indexes)
        if (i && !i->IsDeleted()) numbers.Add(i->GetId());
    return DAL_OK;
}

int CDbfSchema::GetBlobFieldIds(CVaultFieldList& ids) {
    // The list is made on the first request and kept until a field is placed or the schema is
    // reset, cleared, loaded or committed. An empty list is cached too, as the test is for its
    // presence, not its content.
    if (!m_blobFieldIds) {
        CVaultFieldList list;
        for (auto* slots : {&m_systemFields, &m_userFields})
            for (const auto& f : *slots)
                if (f && f->GetType() == 4) list.Add(f->GetId());
        m_blobFieldIds = list;
    }
    ids = *m_blobFieldIds;
    return DAL_OK;
}

// Callers may pass null to ask only whether a duplicate index exists. The output is cleared first,
// so it is null whenever DAL_NOT_FOUND comes back.
int CDbfSchema::GetDuplicateIndex(CDbfIndexDefinition** definition) {
    if (definition) *definition = nullptr;
    for (const auto& i : m_indexes) {
        if (i && !i->IsDeleted() && i->IsDuplicate()) {
            if (definition) *definition = i.get();
            return DAL_OK;
        }
    }
    return DAL_NOT_FOUND;
}

// ------------------------------------------------------------------ definition file

void CDbfSchema::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_strName << static_cast<int>(m_systemFields.size()) << static_cast<int>(m_userFields.size())
           << static_cast<int>(m_indexes.size());
        for (auto* slots : {&m_systemFields, &m_userFields})
            for (const auto& f : *slots)
                if (f && !f->IsDeleted()) {
                    ar << static_cast<int>(f->GetId());
                    f->Serialize(ar);
                }
        ar << static_cast<int>(DBF_SCHEMA_END_MARK);
        for (size_t slot = 0; slot < m_indexes.size(); ++slot)
            if (m_indexes[slot] && !m_indexes[slot]->IsDeleted()) {
                ar << static_cast<int>(slot);
                m_indexes[slot]->Serialize(ar);
            }
        ar << static_cast<int>(DBF_SCHEMA_END_MARK);
        return;
    }

    // The old definitions are retired before the first read, so they leave the slots even if the
    // archive turns out to be damaged.
    RetireAll();
    m_blobFieldIds.reset();
    int systemCount = 0, userCount = 0, indexCount = 0;
    ar >> m_strName >> systemCount >> userCount >> indexCount;
    // Counts past what the arrays can take belong to a damaged file.
    if (systemCount < 0 || systemCount > DBF_FIRST_USER_FIELD_ID || userCount < 0 ||
        userCount > DBF_LAST_USER_FIELD_ID - DBF_FIRST_USER_FIELD_ID + 1 || indexCount < 0 ||
        indexCount > DBF_LAST_INDEX_NUMBER)
        throw CArchiveException(CArchiveException::badIndex);
    m_systemFields.resize(static_cast<size_t>(systemCount));
    m_userFields.resize(static_cast<size_t>(userCount));
    m_indexes.resize(static_cast<size_t>(indexCount));
    for (;;) {
        int id = 0;
        ar >> id;
        if (id == DBF_SCHEMA_END_MARK) break;
        if (id < 0 || id > DBF_LAST_USER_FIELD_ID) throw CArchiveException(CArchiveException::badIndex);
        // This is the throwing form of new: Serialize returns no status, so failures leave it as
        // exceptions, with the entries read so far still in their slots.
        FieldPtr field(new CDbfFieldDefinition(this, id));
        field->Serialize(ar);
        // A field's id is its slot's: the entry's id wins over a damaged copy.
        field->SetId(id);
        PlaceField(id, std::move(field));
    }
    for (;;) {
        int slot = 0;
        ar >> slot;
        if (slot == DBF_SCHEMA_END_MARK) break;
        // Checked here although PlaceIndex checks too, because its false result isn't looked at
        // below and the entry would vanish silently.
        if (slot < 0 || slot >= DBF_LAST_INDEX_NUMBER) throw CArchiveException(CArchiveException::badIndex);
        IndexPtr index(new CDbfIndexDefinition(this));
        index->Serialize(ar);
        PlaceIndex(slot, std::move(index));
    }
}
