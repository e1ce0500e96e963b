/*
 * Moves contacts, groups and their linked records between a database and a loaded data source
 * module. Starting a source hands it the session's state as its callback and collects its
 * capabilities and field definitions, from which the field maps are built unless the caller
 * supplies one. A read sends the source's items through a translator into a record reader and an
 * exchange session; a write scans a contact list and encodes it towards the sink the source
 * provides. The translator swaps record numbers for ids on the way in and ids for numbers on the
 * way out when the source names records by number. Closing or choosing another source discards the
 * maps and the resolver, so a caller's map has to be set after the start.
 */
#include "exchange/source_session.h"

#include <algorithm>
#include <cstring>

#include "exchange/change_scanner.h"
#include "exchange/exchange_session.h"
#include "exchange/item_records.h"
#include "exchange/item_tags.h"
#include "exchange/module_texts.h"
#include "exchange/number_resolver.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "exchange/sink_item_writer.h"
#include "session_handlers.h"
#include "source_translator.h"
#include "strata/strata.h"

namespace {

// The session a read hands its records to: a record that meets a local one
// updates it, and one that meets several is added as new.
class CFixedAnswers : public CReceiveCallback {
public:
    int ConfirmUpdate(CDalRecord&, CRecordSource&) override { return RECEIVE_UPDATE; }
    int ChooseDuplicate(CDalRecordList&, CRecordSource&, CVaultId&) override { return RECEIVE_ADD_NEW; }
};

// The callback reports an existing record as the hash key of its id, whereas numbers for new
// records are drawn from the resolver.
uint32_t NumberOf(const CVaultId& id) { return id.HashKey(); }

}  // namespace

// ------------------------------------------------------------------ state

struct CSourceSession::State final : CSourceCallback {
    // The state doubles as the callback passed to the source's Start, so the source can call back
    // into it while it is starting, reading or writing.
    explicit State(CSourceSession& owner) : session(owner) {}

    CDalDatabase* GetDatabase() override { return database; }
    int GetCurrentRecordNumber(uint32_t& out) override {
        CVaultId id;
        if (!GetCurrentRecordId(id)) return 0;
        out = NumberOf(id);
        return 1;
    }
    // Gives the number both in out and as the return value; 0 means there is no resolver, which is
    // the case until StartOn makes one and again after ResetState.
    uint32_t NewRecordNumber(uint32_t& out) override {
        out = resolver ? resolver->NewNumber() : 0;
        return out;
    }
    void GetDatabaseRecordNumber(uint32_t& out) override { out = database ? NumberOf(database->GetDatabaseId()) : 0; }
    int GetSourceValue1(uint32_t& out) override {
        out = sourceValue1;
        return sourceValue1 != 0;
    }
    int GetSourceValue2(uint32_t& out) override {
        out = sourceValue2;
        return sourceValue2 != 0;
    }
    // Answers only while ReadFromSource runs, because the current record lives in that read's
    // session. The handler's own answer is passed on, so 0 also covers a contact or group whose
    // local id is not known.
    int GetCurrentRecordId(CVaultId& out) override {
        if (!runningRead) return 0;
        // The contact or group the session applied last.
        CExchangeSessionCore* core = runningRead->GetCore();
        if (core->currentKind == KIND_CONTACT) return core->contacts->GetCurrent(out);
        if (core->currentKind == KIND_GROUP) return core->groups->GetCurrent(out);
        return 0;
    }

    CSourceSession& session;
    CDalDatabase* database = nullptr;
    CSourceFilter* source = nullptr;
    int32_t started = 0;
    CDefinitionsCollector definitions;
    // Set when the caller supplied the map, which keeps BuildMissingMaps from replacing it with
    // one derived from the source's definitions.
    int32_t contactMapGiven = 0;
    int32_t groupMapGiven = 0;
    // Pairs are held in read order, {source field, database field}; the write side works on
    // swapped copies.
    CFieldPairArray contactMap;
    CFieldPairArray groupMap;
    // -1 means not set. For option A it leaves the scanner's own history setting in place, while
    // for option B it counts as on, since only 0 turns activities off.
    int32_t sendOptionA = -1;
    int32_t sendOptionB = -1;
    uint32_t sendLimit1 = 0;
    uint32_t sendLimit2 = 0;
    // 0 stands for no value: the callback then answers 0, and a null pointer given to
    // SetSourceValues is stored the same way.
    uint32_t sourceValue1 = 0;
    uint32_t sourceValue2 = 0;
    int32_t syncGroupSet = 0;
    CVaultId syncGroupId{TRUE};
    // Borrowed from SyncGroup's local record and set only around its read, so that contacts
    // arriving in that read become members of the group.
    CGroupRecord* syncGroup = nullptr;
    std::unique_ptr<CNumberIdResolver> resolver;
    // Capabilities.
    int32_t has86 = 0, has87 = 0, value87 = 0, has88 = 0, has89 = 0, has91 = 0, has92 = 0, has93 = 0, has94 = 0,
            has95 = 0, has96 = 0, has127 = 0, has128 = 0;
    uint16_t restrictions = 0;
    int32_t translate = 0;
    int32_t describeFields1 = 0, describeFields2 = 0, describeLists = 0;
    // Borrowed from ReadFromSource's local session; it must be null again before that session goes
    // out of scope.
    CExchangeSession* runningRead = nullptr;
};

// ------------------------------------------------------------------ translator

CReferenceTranslator::CReferenceTranslator(CSourceSession::State& state, int direction, CItemSink* target)
    : CItemForwarder(target), m_state(state), m_nDirection(direction) {}

CReferenceTranslator::~CReferenceTranslator() {
    if (m_pProgress) m_pProgress->Destroy();
}

// Tells which kind of record an item refers to, or 0 when it is no reference. The answer depends
// on the enclosing group: tag 29 names a contact inside a history but is an ordinary field inside
// an e-mail, where the contact link is tag 28. Treating a plain field as a reference would
// overwrite its value with an id or number.
int CReferenceTranslator::ReferencedKind(const TaggedItem& item) const {
    if (!InGroup()) {
        if (item.tag == TAG_LINK_CONTACT_ID) return KIND_CONTACT;
        if (item.tag == TAG_LINK_GROUP_ID) return KIND_GROUP;
        return 0;
    }
    int own = 0;
    if (!KindFromTableCode(GetGroupKind(), &own)) return 0;
    // A record's own id has the kind of the group it stands in, so this test comes before the link
    // fields that differ by table.
    if (item.tag == FLD_UNIQUE_ID || item.tag == 6) return own;
    switch (GetGroupKind()) {
        case XTABLE_HISTORY:
        case XTABLE_HISTORY_3:
            return item.tag == 29 ? KIND_CONTACT : item.tag == 30 ? KIND_GROUP : item.tag == 31 ? KIND_ACTIVITY : 0;
        case XTABLE_EMAIL: return item.tag == 28 ? KIND_CONTACT : 0;
        case XTABLE_ACTIVITY: return item.tag == 37 || item.tag == 38 ? KIND_CONTACT : item.tag == 39 ? KIND_GROUP : 0;
        default: return 0;
    }
}

int CReferenceTranslator::OnItem(const TaggedItem& item) {
    // Progress is consumed here only between records. Inside a group the item takes the ordinary
    // path to the target, as the test source's 75 within a note does.
    if (!InGroup() && item.tag == TAG_PROGRESS) {
        if (!m_pProgress) {
            m_pProgress = std::make_unique<CBedrockProgress>();
            (void)m_pProgress->Create(0, 100);  // without a dialog the read still goes on
            m_pProgress->SetText(LoadModuleString(IDS_EXCHANGE_MERGING));
        }
        (void)m_pProgress->SetPos(item.value);  // a cancel shows in the cancel word
        return 1;
    }
    // Kind 0 sends the item on untouched, so a source that names its records by ids passes through
    // here unchanged.
    const int kind = m_state.translate ? ReferencedKind(item) : 0;
    if (!kind || !m_state.resolver) return CItemForwarder::OnItem(item);
    if (m_nDirection == 0 && item.type == ITEM_INT) {
        // Items carry signed values while record numbers are unsigned; the casts in both
        // directions keep the bits. Number 4000000000 travels as -294967296 and becomes 4000000000
        // again here.
        const uint32_t number = static_cast<uint32_t>(item.value);
        CVaultId id;  // number 0 names no record: the null id
        // A number that resolves to no record gets a new id registered under it, so a contact sent
        // as 1234 and a note linking to contact 1234 can meet under one id.
        if (number != 0 && !m_state.resolver->ResolveNumber(kind, number, id))
            m_state.resolver->NewIdForNumber(number, id);
        TaggedItem text = TaggedItem::Text(item.tag, id.GetText(), CVaultId::LENGTH);
        // The second pass ends at the forwarder, because a text item in direction 0 matches
        // neither conversion. The id stays in scope until that call returns.
        return OnItem(text);
    }
    if (m_nDirection == 1 && item.type == ITEM_TEXT) {
        // The buffer is zeroed and one character longer than an id, so a shorter text ends
        // properly and a longer one is cut at LENGTH.
        char key[CVaultId::LENGTH + 1] = {};
        const int32_t length = item.text && item.length > 0 ? std::min(item.length, int32_t{CVaultId::LENGTH}) : 0;
        if (length) std::memcpy(key, item.text, static_cast<size_t>(length));
        CVaultId id;
        id.SetKey(key);
        // An empty link goes out as 0, which comes back as the null id: its
        // own number would come back as a new record's id.
        uint32_t number = 0;
        if (!id.IsNull()) m_state.resolver->NumberOfId(id, number);
        return OnItem(TaggedItem::Int(item.tag, static_cast<int32_t>(number)));
    }
    return CItemForwarder::OnItem(item);
}

int CReferenceTranslator::EndGroup() {
    // The group's kind has to be taken before the base ends the group, and the applied id asked
    // for afterwards, once the end has been forwarded to the record reader.
    const bool contact = InGroup() && GetGroupKind() == XTABLE_CONTACT;
    const int answer = CItemForwarder::EndGroup();
    if (contact && m_state.syncGroup) {
        CVaultId applied;
        // A contact the group cannot take is read all the same.
        if (m_state.GetCurrentRecordId(applied)) (void)m_state.syncGroup->AttachMember(applied);
    }
    return answer;
}

// ------------------------------------------------------------------ session

CSourceSession::CSourceSession() : m_pState(std::make_unique<State>(*this)) {}

// The pointer is kept but not owned. The database must outlive the session, since the destructor
// closes the session and Close still uses it.
CSourceSession::CSourceSession(CDalDatabase* database) : CSourceSession() { m_pState->database = database; }

CSourceSession::~CSourceSession() { (void)Close(); }

// Drops what belongs to one source: the module, its definitions, the field maps and the resolver.
// The database, send options, limits and source values stay, so they can be set before a start
// even though StartOn closes first.
void CSourceSession::ResetState() {
    State& s = *m_pState;
    // Stop comes before the release, while the module is still loaded, and is meant for a started
    // source; one merely chosen by SelectSource has had no Start to undo.
    if (s.source && s.started) s.source->Stop();
    s.started = 0;
    if (s.source) (void)ReleaseFilter(s.source);  // the module goes with its last object
    s.source = nullptr;
    s.definitions.Reset();
    s.contactMap.RemoveAll();
    s.groupMap.RemoveAll();
    s.contactMapGiven = s.groupMapGiven = 0;
    s.syncGroupSet = 0;
    s.syncGroup = nullptr;
    s.runningRead = nullptr;
    s.translate = 0;
    s.resolver.reset();
}

int CSourceSession::Close() {
    if (m_pState->database) {
        CProgressScope scope(m_pState->database);
        ResetState();
    } else {
        ResetState();
    }
    return 1;
}

// The lambda has leaves the item it found in the shared variable, so a value must be read straight
// after its own lookup and before the next one.
void CSourceSession::ReadCapabilities() {
    State& s = *m_pState;
    CItemList items;
    if (s.source) (void)s.source->Describe(&items);  // an empty list: every tag absent
    TaggedItem item;
    auto has = [&](int tag) { return items.FindTag(tag, item) ? 1 : 0; };
    s.has87 = has(TAG_SRCOPT_87);
    if (s.has87) s.value87 = item.value;
    s.has86 = has(TAG_SRCOPT_86);
    s.has88 = has(TAG_SRCOPT_88);
    s.has89 = has(TAG_SRCOPT_89);
    s.has91 = has(TAG_SRCOPT_91);
    s.has92 = has(TAG_SRCOPT_92);
    s.has93 = has(TAG_SRCOPT_93);
    s.has94 = has(TAG_SRCOPT_94);
    s.has95 = has(TAG_SRCOPT_95);
    s.has96 = has(TAG_SRCOPT_96);
    s.restrictions = has(TAG_SRCOPT_125) ? static_cast<uint16_t>(item.value) : 0;
    // Only the value 4 turns translation on; with 3, or without the tag, references stay as the
    // source wrote them. The lookup comes first so that the value compared belongs to this tag.
    s.translate = has(TAG_SRCOPT_85) && item.value == 4 ? 1 : 0;
    s.has127 = has(TAG_SRCOPT_127);
    s.has128 = has(TAG_SRCOPT_128);
}

// Loads a source just to learn its capabilities. It is not started and no resolver or definitions
// are made, so ReadFromSource refuses it until Start or StartOn has been called.
int CSourceSession::SelectSource(int n) {
    (void)Close();
    auto* source = static_cast<CSourceFilter*>(static_cast<CFilterDescription*>(AcquireFilter(n)));
    if (!source) return 0;
    m_pState->source = source;
    ReadCapabilities();
    return 1;
}

int CSourceSession::Start(int n) { return StartOn(m_pState->database, n); }

int CSourceSession::StartOn(CDalDatabase* database, int n) {
    (void)Close();
    if (!database) return 0;
    State& s = *m_pState;
    s.database = database;
    // The resolver must exist before the source is started, because the source may ask the
    // callback for a new record number from within Start.
    s.resolver = std::make_unique<CNumberIdResolver>(database);
    auto* source = static_cast<CSourceFilter*>(static_cast<CFilterDescription*>(AcquireFilter(n)));
    if (!source) return 0;
    // The source enters the state only after it accepts the start. One that answers 0 is released
    // here directly, without a Stop, and leaves nothing for a later Close to release.
    if (!source->Start(&s)) {
        (void)ReleaseFilter(source);
        return 0;
    }
    s.source = source;
    s.started = 1;
    ReadCapabilities();
    s.definitions.Reset();
    (void)source->WriteDefinitions(&s.definitions);  // the collector takes whatever came
    (void)s.definitions.OnItem(TaggedItem::Int(TAG_DEFS_END, 0));
    return 1;
}

int CSourceSession::HasSrcOpt86() const { return m_pState->has86; }
int CSourceSession::HasSrcOpt87() const { return m_pState->has87; }
int CSourceSession::GetSrcOpt87Value() const { return m_pState->value87; }
int CSourceSession::HasSrcOpt91() const { return m_pState->has91; }
int CSourceSession::HasSrcOpt92() const { return m_pState->has92; }
int CSourceSession::HasSrcOpt93() const { return m_pState->has93; }
int CSourceSession::HasSrcOpt94() const { return m_pState->has94; }
int CSourceSession::HasSrcOpt95() const { return m_pState->has95; }
int CSourceSession::HasSrcOpt96() const { return m_pState->has96; }
// Each set bit forbids one thing, so the answer is inverted. A source describing 5, binary 101,
// gets 0 from the first and third of these methods and 1 from the second.
int CSourceSession::AllowsRestriction0() const { return (m_pState->restrictions & 0x01) ? 0 : 1; }
int CSourceSession::AllowsRestriction1() const { return (m_pState->restrictions & 0x02) ? 0 : 1; }
int CSourceSession::AllowsRestriction2() const { return (m_pState->restrictions & 0x04) ? 0 : 1; }
int CSourceSession::IsSourceReady() const { return m_pState->source && m_pState->source->IsReady() ? 1 : 0; }
int CSourceSession::IsTranslatingReferences() const { return m_pState->translate; }
int CSourceSession::IsStarted() const { return m_pState->started; }

void CSourceSession::SetSendOptionA(int value) { m_pState->sendOptionA = value; }
void CSourceSession::SetSendOptionB(int value) { m_pState->sendOptionB = value; }
void CSourceSession::SetSendLimits(const uint32_t* lower, const uint32_t* upper) {
    m_pState->sendLimit1 = lower ? *lower : 0;
    m_pState->sendLimit2 = upper ? *upper : 0;
}
void CSourceSession::SetSourceValues(const uint32_t* first, const uint32_t* second) {
    m_pState->sourceValue1 = first ? *first : 0;
    m_pState->sourceValue2 = second ? *second : 0;
}
void CSourceSession::EnableFieldDescription1() { m_pState->describeFields1 = 1; }
void CSourceSession::EnableFieldDescription2() { m_pState->describeFields2 = 1; }
void CSourceSession::EnableDropDownDescription() { m_pState->describeLists = 1; }

void CSourceSession::GetSourceFieldIds(CVaultFieldList& out) const {
    m_pState->definitions.GetFieldIds(KIND_CONTACT, out);
}

int CSourceSession::GetSourceFieldName(int32_t id, CString& out) const {
    return m_pState->definitions.GetFieldName(KIND_CONTACT, id, out);
}

int CSourceSession::BuildContactFieldMap(CFieldPairArray& out) const {
    return m_pState->definitions.BuildFieldMap(m_pState->database, KIND_CONTACT, out);
}

// Only contacts have an answer; other kinds, or a source that defined no contact fields, leave the
// list empty. The call may build the maps as a side effect.
void CSourceSession::GetMappedFieldIds(int kind, CVaultFieldList& out) {
    out.RemoveAll();
    CVaultFieldList ids;
    GetSourceFieldIds(ids);
    if (kind != KIND_CONTACT || ids.IsEmpty()) return;
    BuildMissingMaps();
    (void)m_pState->contactMap.MapIds(ids, out);
}

void CSourceSession::SetContactFieldMap(const CFieldPairArray& pairs) {
    m_pState->contactMap = pairs;
    m_pState->contactMapGiven = 1;
}

const CDefinitionsCollector& CSourceSession::GetDefinitions() const { return m_pState->definitions; }

// Runs before a transfer and before field ids are mapped. Maps that were not given are derived
// again from the definitions on each call, while a caller's contact map is left alone.
void CSourceSession::BuildMissingMaps() {
    State& s = *m_pState;
    if (!s.contactMapGiven) (void)s.definitions.BuildFieldMap(s.database, KIND_CONTACT, s.contactMap);
    if (!s.groupMapGiven) (void)s.definitions.BuildFieldMap(s.database, KIND_GROUP, s.groupMap);
}

// ------------------------------------------------------------------ transfers

int CSourceSession::ReadFromSource() {
    State& s = *m_pState;
    if (!s.started || !s.source || !s.database) return 0;
    BuildMissingMaps();
    CFixedAnswers answers;
    CExchangeSession session(s.database, &answers);
    // Set before ReadRecords because the source may ask for the current record during the read, as
    // the test source does after each contact.
    s.runningRead = &session;
    session.SetContactFieldMap(s.contactMap);
    session.SetGroupFieldMap(s.groupMap);
    int answer;
    {
        // Items flow from the source to the translator, then the reader, then the session. The
        // block ends the reader and the progress window before the result is judged.
        CItemRecordReader builder(session);
        CReferenceTranslator translator(s, 0, &builder);
        CProgressScope scope(s.database);
        answer = s.source->ReadRecords(&translator);
    }
    s.runningRead = nullptr;
    // A read the source could not finish, or a record that could not be
    // written, is no success to build a write on.
    return answer && !session.GetCore()->writeFailed ? 1 : 0;
}

// Expects pairs turned to {database field, source field}. With {72, 1000}, field 72 is looked up
// for its name and default text, but they are announced under the source's id 1000. Pairs whose
// database field does not exist are left out.
void CSourceSession::DescribeFields(CItemSink& out, const CFieldPairArray& map, int kind) {
    State& s = *m_pState;
    CDalTableDef* table = s.database ? s.database->GetTableDef(kind) : nullptr;
    if (!table) return;
    const int code = TableCodeFromKind(kind);
    auto text = [&](int tag, const CString& value) {
        (void)out.OnItem(TaggedItem::Text(tag, value, value.GetLength()));
    };
    // Each answer of the sink is the source's business: the write goes on.
    for (int i = 0; i < map.GetSize(); ++i) {
        int32_t local = 0, theirs = 0;
        map.GetAt(i, local, theirs);
        CDalFieldDef* field = table->GetFieldDef(local);
        if (!field) continue;
        (void)out.BeginGroup(GRP_FIELD_DEF);
        (void)out.OnItem(TaggedItem::Int(TAG_TABLE, code));
        (void)out.OnItem(TaggedItem::Int(TAG_FIELD_ID, theirs));
        text(TAG_FIELD_NAME, field->GetName());
        text(TAG_FIELD_TEXT1, field->GetDefaultText());
        (void)out.EndGroup();
    }
    // Lists are described in a second pass, after all the field definitions. WriteToSource calls
    // this method only when a field description switch is on, so the list switch has no effect by
    // itself.
    if (!s.describeLists) return;
    for (int i = 0; i < map.GetSize(); ++i) {
        int32_t local = 0, theirs = 0;
        map.GetAt(i, local, theirs);
        CDalFieldDef* field = table->GetFieldDef(local);
        CDalListItemArray list;
        if (!field || !field->HasDropDownList(0) || field->GetDropDownList(list, 0) < 0) continue;
        (void)out.BeginGroup(GRP_DROPDOWN);
        (void)out.OnItem(TaggedItem::Int(TAG_TABLE, code));
        (void)out.OnItem(TaggedItem::Int(TAG_FIELD_ID, theirs));
        for (int e = 0; e < list.GetSize(); ++e) {
            text(TAG_DROPDOWN_TEXT, list[e].GetText());
            text(TAG_DROPDOWN_DESC, list[e].GetDescription());
        }
        (void)out.EndGroup();
    }
}

namespace {

// The write map of a kind: the read map turned round ({database field,
// source field}), with the database's internal link and id fields under
// their own ids so that records keep their references.
CFieldPairArray WriteMap(CDalDatabase& database, int kind, const CFieldPairArray& readMap) {
    // Works on a copy, so the session's map keeps its read order for later reads.
    CFieldPairArray map = readMap;
    map.Swap();
    CDalTableDef* table = database.GetTableDef(kind);
    if (!table) return map;
    CVaultFieldList internal;
    (void)table->GetFieldIdsByFlags(internal, DAL_FIELD_INTERNAL, DAL_FIELD_COMPUTED);  // always 0
    for (int32_t id : internal) {
        if (!IsReservedField(*table, id)) continue;
        bool paired = false;
        for (int i = 0; i < map.GetSize() && !paired; ++i) {
            int32_t first = 0, second = 0;
            map.GetAt(i, first, second);
            // A field the map already pairs keeps its target; adding it under its own id as well
            // would give one database field two destinations.
            paired = first == id;
        }
        if (!paired) map.Add(id, id);
    }
    return map;
}

}  // namespace

// Returns the source's own answer from EndWrite. EndWrite is called only if BeginWrite gave a
// sink, and only after the inner block has destroyed the scanner, encoder and writer that feed it.
int CSourceSession::WriteToSource(CContactList& list) {
    State& s = *m_pState;
    if (!s.source || !s.database) return 0;
    BuildMissingMaps();
    CItemSink* target = s.source->BeginWrite();
    if (!target) return 0;
    {
        CProgressScope scope(s.database);
        CReferenceTranslator translator(s, 1, target);
        CItemSink& out = s.translate ? static_cast<CItemSink&>(translator) : *target;
        if (s.describeFields1 || s.describeFields2) {
            // The descriptions use the plainly swapped maps, so the internal fields that WriteMap
            // adds below are written with the records but not announced.
            CFieldPairArray contacts = s.contactMap, groups = s.groupMap;
            contacts.Swap();
            groups.Swap();
            DescribeFields(out, contacts, KIND_CONTACT);
            DescribeFields(out, groups, KIND_GROUP);
        }
        const CFieldPairArray contacts = WriteMap(*s.database, KIND_CONTACT, s.contactMap);
        const CFieldPairArray groups = WriteMap(*s.database, KIND_GROUP, s.groupMap);
        CSinkItemWriter writer(&out);
        CItemRecordWriter encoder(&writer, 1);
        encoder.SetHistoryAsCode3(s.has89);
        encoder.SetOccurrenceMode(s.has128, 1);
        encoder.SetFieldMap(KIND_CONTACT, contacts);
        encoder.SetFieldMap(KIND_GROUP, groups);
        CChangeScanner sender(*s.database, &encoder);
        sender.SetOption(SCAN_SKIP_CLEARED, 1);
        // A negative option leaves the switch as the scanner has it, yet the limit below still
        // receives the value. With 0, histories are switched off; with 5, both the switch and the
        // limit get 5.
        if (s.sendOptionA >= 0) sender.SetOption(SCAN_HISTORIES, s.sendOptionA);
        sender.SetHistoryLimit(s.sendOptionA);
        sender.SetOption(SCAN_ACTIVITIES, s.sendOptionB != 0 ? 1 : 0);
        sender.SetActivityLimit(s.sendOptionB);
        sender.SetOption(SCAN_LINKED_ACTIVITIES, s.has88);
        // A limit of 0 means unbounded, so the scanner is not told of it.
        if (s.sendLimit1) sender.SetSince(KIND_CONTACT, s.sendLimit1);
        if (s.sendLimit2) sender.SetUntil(KIND_CONTACT, s.sendLimit2);
        (void)sender.SendContactList(list);  // 1 however the walk ended
        (void)sender.FlushPending();         // as above
    }
    return s.source->EndWrite();
}

// The read goes first, and its failure prevents the write. A missing list is noticed only when the
// write is due, after a requested read has already run; with neither flag set the answer is 1.
int CSourceSession::RunTransfers(CContactList* list, int flags) {
    if ((flags & SOURCE_READ) && !ReadFromSource()) return 0;
    if ((flags & SOURCE_WRITE) && (!list || !WriteToSource(*list))) return 0;
    return 1;
}

int CSourceSession::SyncGroup(const char* groupId, int flags) {
    State& s = *m_pState;
    if (!groupId || CVaultId::IsNullText(groupId) || !s.database) return 0;
    s.syncGroupId.SetKey(groupId);
    s.syncGroupSet = 1;
    CGroupRecord group(s.database);
    if (group.Init(s.syncGroupId.GetText(), nullptr, nullptr) != 0) return 0;
    int answer = 1;
    if (flags & SOURCE_READ) {
        // The group must be open for editing before the read, because the translator attaches
        // members to it while contacts arrive.
        if (group.Edit() < 0) return 0;
        s.syncGroup = &group;
        const int read = ReadFromSource();
        // Cleared before the edit ends and the local group goes away. The edit is ended even after
        // a failed read, which keeps the members attached up to then.
        s.syncGroup = nullptr;
        (void)group.EndEdit(1);  // the members were attached one by one
        if (!read) answer = 0;
    }
    if (answer && (flags & SOURCE_WRITE)) {
        // The member list is set up after the read, so contacts just attached to the group can be
        // part of what is written back.
        CContactList members(s.database, FALSE, TRUE, 1, 1, 100);
        if (members.SetRelatedTo(s.syncGroupId, TRUE) < 0 || !WriteToSource(members)) answer = 0;
    }
    return answer;
}
