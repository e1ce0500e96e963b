#pragma once
// Data sources: filter modules of kind 1004 that keep records outside the
// database and both hand records to it and take records from it. The host
// works one source through a CSourceSession: it picks and starts a source,
// reads its capabilities and table definitions, sets the transfer options
// and runs the transfers. A source that names records by 32-bit numbers has
// its references translated to ids on the way in, and back on the way out,
// by a CReferenceTranslator.
#include <cstdint>
#include <memory>

#include "exchange/definitions_collector.h"
#include "exchange/field_pairs.h"
#include "exchange/filter_protocol.h"
#include "exchange/filter_registry.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CContactList;

// What a source may ask of the session while it works, in slot order.
class CSourceCallback {
public:
    virtual CDalDatabase* GetDatabase() = 0;  // 0
    // 1 with the number of the record the running read is applying; 0
    // outside a read or without such a record.
    virtual int GetCurrentRecordNumber(uint32_t& out) = 0;  // 1
    // A new id's number (also in out); 0 when the session has no source started.
    virtual uint32_t NewRecordNumber(uint32_t& out) = 0;  // 2
    // The number of the database's own id.
    virtual void GetDatabaseRecordNumber(uint32_t& out) = 0;  // 3
    // 1 with the value the host set, 0 when it is 0.
    virtual int GetSourceValue1(uint32_t& out) = 0;  // 4
    virtual int GetSourceValue2(uint32_t& out) = 0;  // 5
    // 1 with the id of the record the running read is applying.
    virtual int GetCurrentRecordId(CVaultId& out) = 0;  // 6

protected:
    CSourceCallback() = default;
    CSourceCallback(const CSourceCallback&) = default;
    CSourceCallback& operator=(const CSourceCallback&) = default;
    ~CSourceCallback() = default;
};

// A data source object (kind 1004), in slot order; slot 0 is the
// description every filter has.
class CSourceFilter : public CFilterDescription {
public:
    // The source's table definitions as definition groups.
    virtual int WriteDefinitions(CItemSink* sink) = 0;  // 1
    // Every record as a record group; 0 when the read failed or the sink
    // stopped it.
    virtual int ReadRecords(CItemSink* sink) = 0;  // 2
    // Non-zero when the source is ready; the callback stays valid until Stop.
    virtual int Start(CSourceCallback* callback) = 0;  // 3
    virtual int IsReady() = 0;                         // 4
    // The sink that takes records for the source, or null.
    virtual CItemSink* BeginWrite() = 0;  // 5
    // The write's result.
    virtual int EndWrite() = 0;  // 6
    virtual void Stop() = 0;     // 7

protected:
    CSourceFilter() = default;
    CSourceFilter(const CSourceFilter&) = default;
    CSourceFilter& operator=(const CSourceFilter&) = default;
    ~CSourceFilter() = default;
};

// Bits of RunTransfers and SyncGroup.
enum : int {
    SOURCE_READ = 0x01,
    SOURCE_WRITE = 0x02,
};

class CSourceSession : public CFilterSelector {
public:
    struct State;

    CSourceSession();
    explicit CSourceSession(CDalDatabase* database);
    // Close.
    virtual ~CSourceSession();
    // Holds a source object of the filter list: not copied.
    CSourceSession(const CSourceSession&) = delete;
    CSourceSession& operator=(const CSourceSession&) = delete;

    // Only data sources count for the selection by index.
    BOOL AcceptsKind(int kind) const override { return kind == FILTER_KIND_DATASOURCE; }

    // Closes, then holds the n-th data source (not started) and reads its
    // capabilities; 0 when there is none.
    int SelectSource(int n);
    // StartOn with the session's database.
    int Start(int n);
    // Closes, then starts the n-th data source on the database and collects
    // its definitions; 0 without a database, without such a source or when
    // its Start refuses (the source is then given back).
    int StartOn(CDalDatabase* database, int n);
    // Stops a started source, gives it back and forgets what it brought; 1.
    int Close();

    // Capabilities the last source described.
    int HasSrcOpt86() const;
    int HasSrcOpt87() const;
    int GetSrcOpt87Value() const;
    int HasSrcOpt91() const;
    int HasSrcOpt92() const;
    int HasSrcOpt93() const;
    int HasSrcOpt94() const;
    int HasSrcOpt95() const;
    int HasSrcOpt96() const;
    // 1 when bit 0, 1 or 2 of the TAG_SRCOPT_125 value is clear.
    int AllowsRestriction0() const;
    int AllowsRestriction1() const;
    int AllowsRestriction2() const;
    int IsSourceReady() const;
    // Whether the source's record numbers are translated to ids.
    int IsTranslatingReferences() const;
    int IsStarted() const;

    // Transfer options. A: notes/histories per contact written (-1: all,
    // the sender's option left alone); B: activities per contact (0: none).
    void SetSendOptionA(int value);
    void SetSendOptionB(int value);
    // The contacts written: the later of their change stamps within the two
    // stamps (a null pointer: that end open).
    void SetSendLimits(const uint32_t* lower, const uint32_t* upper);
    void SetSourceValues(const uint32_t* first, const uint32_t* second);
    void EnableFieldDescription1();
    void EnableFieldDescription2();
    void EnableDropDownDescription();

    // The source's contact fields.
    void GetSourceFieldIds(CVaultFieldList& out) const;
    int GetSourceFieldName(int32_t id, CString& out) const;
    int BuildContactFieldMap(CFieldPairArray& out) const;
    // For contacts, the database field each source contact field maps to
    // (0 without a pair), in the source's order; otherwise empty.
    void GetMappedFieldIds(int kind, CVaultFieldList& out);
    // {source field id, database field id}; used instead of a map built by name.
    void SetContactFieldMap(const CFieldPairArray& pairs);
    const CDefinitionsCollector& GetDefinitions() const;

    // --- transfers ----------------------------------------------------------
    // The source's records into the database; 0 when no source is started,
    // the source's read failed or a record could not be written.
    int ReadFromSource();
    // The list's contacts (with what the options add) to the source; the
    // source's EndWrite answer, 0 without a source or a write sink.
    int WriteToSource(CContactList& list);
    // SOURCE_READ, then SOURCE_WRITE (not after a failed read).
    int RunTransfers(CContactList* list, int flags);
    // With one group: SOURCE_READ reads the source and adds every contact
    // read to the group, SOURCE_WRITE writes the group's contacts. 0 for a
    // null id or a group that does not open.
    int SyncGroup(const char* groupId, int flags);

    State& GetState() { return *m_pState; }

private:
    void BuildMissingMaps();
    void DescribeFields(CItemSink& out, const CFieldPairArray& map, int kind);
    void ReadCapabilities();
    void ResetState();

    std::unique_ptr<State> m_pState;
};
