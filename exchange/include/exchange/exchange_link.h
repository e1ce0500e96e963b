#pragma once
// The exchange link: an item stream writer whose bytes go, by its mode,
// nowhere, into memory, into a decoder that applies them to another database,
// into the definitions only, into a decoder feeding the host's sink, into a
// record batcher, or into a file. The host sends records into it, or pours
// bytes into it to have them applied. With a database attached, the bytes of
// the sending modes begin with the contact and group definitions and
// TAG_DEFS_END.
#include <cstdint>
#include <fstream>
#include <memory>

#include "exchange/exchange_session.h"
#include "exchange/field_def_source.h"
#include "exchange/id_maps.h"
#include "exchange/item_stream.h"
#include "exchange/tagged_item.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;
class CDalRecord;

enum : int {
    LINK_MODE_DISCARD = 0,
    LINK_MODE_MEMORY = 1,
    LINK_MODE_APPLY = 2,
    LINK_MODE_DEFINITIONS = 3,
    LINK_MODE_DECODE = 4,
    LINK_MODE_BATCH = 5,
    LINK_MODE_FILE = 7,
};

// What a batcher hands each record to: the batcher's item list (not emptied
// by the batcher) and the record's kind.
class CBatchTarget {
public:
    virtual ~CBatchTarget() = default;
    virtual int OnRecord(CItemList& items, int kind) = 0;
};

// Gathers the items of record groups into one list and hands the list to the
// target at the end of each group of a known table code. Every operation
// answers 1.
class CGroupBatcher final : public CItemSink {
public:
    explicit CGroupBatcher(CBatchTarget* target) : m_pTarget(target) {}

    int OnItem(const TaggedItem& item) override;
    int BeginGroup(int code) override;
    int EndGroup() override;
    int OnMark(int, int, int) override { return 1; }

    CItemList& GetItems() { return m_items; }

private:
    CItemList m_items;
    CBatchTarget* m_pTarget;
    int32_t m_nKind = 0;
    int32_t m_bInGroup = 0;
};

// The session's questions in apply mode: a matched record is updated, one of
// several matches makes the record new.
class CFixedAnswerContext : public CReceiveCallback {
public:
    int ConfirmUpdate(CDalRecord&, CRecordSource&) override { return RECEIVE_UPDATE; }
    int ChooseDuplicate(CDalRecordList&, CRecordSource&, CVaultId&) override { return RECEIVE_ADD_NEW; }
};

class CExchangeLink final : public CItemStreamWriter {
public:
    // The database (may be null) is borrowed; the link starts in memory mode.
    explicit CExchangeLink(CDalDatabase* database = nullptr);
    // Closes the current target.
    ~CExchangeLink();
    // The link owns its decoders, session and file.
    CExchangeLink(const CExchangeLink&) = delete;
    CExchangeLink& operator=(const CExchangeLink&) = delete;

    // Memory mode: nothing. Otherwise the current target goes (its session,
    // decoders and file; the file itself stays), and the definitions may be
    // written and read again; 1 goes back to memory mode, 0 resets the state
    // and discards from then on. 1.
    int Close(int toMemory);
    // Empties the definitions read, the memory block and the five id lists;
    // memory mode.
    void ResetState();

    // Each switches to its mode unless already in it, closing the current
    // target first; 1.
    // Applies what follows the definitions to the target database through a
    // session; the argument is the session's public-only switch. Without a
    // target the records after the definitions are dropped.
    int SetApply(CDalDatabase* target, int publicOnly);
    // Reads the definitions and drops the rest; the argument is kept.
    int SetDefinitionsOnly(int argument);
    // Decodes into the host's sink (borrowed; null takes everything and keeps
    // nothing).
    int SetDecoder(CItemSink* sink);
    // Decodes into a record batcher for the target (borrowed).
    int SetBatcher(CBatchTarget* target);
    // Writes to the file (an existing one is replaced); 0 and discard mode
    // when it cannot be opened.
    int SetFile(const char* path);

    // The encoder's output and the host's input: handled by the mode. 0 when
    // a decoder consumed nothing (a refusal or bad bytes) or a file write
    // failed; 1 otherwise.
    int WriteBytes(const void* bytes, int count) override;
    // The whole file through WriteBytes; 0 when it cannot be read.
    int WriteFile(const char* path);
    // Copies at most count bytes of the memory block from its start; the
    // number copied.
    int ReadMemory(void* destination, int count) const;
    int GetMemorySize() const { return static_cast<int>(m_memory.GetLength()); }

    // Without a database 0. Flag 0 notes the record's id in its kind's list;
    // flag 1 writes the record (an activity after its contacts, with a link
    // item per contact after it).
    int SendRecord(CDalRecord& record, int flag);
    // Flag 0 notes the id; flag 1 opens the record of the kind and sends it.
    int AddRecordId(int kind, const CVaultId& id, int flag);
    // Flag 0 notes the ids; flag 1 sends nothing (1 with a database).
    int AddRecordIds(int kind, const CVaultIdArray& ids, int flag);
    // The database's own definitions (every table) taken as the definitions
    // read, unless some were read already. 1.
    int LoadOwnDefinitions();

    int GetMode() const { return m_nMode; }
    const CReceivedDefinitionList& GetDefinitions() const { return m_definitions; }
    int AreDefinitionsRead() const { return m_bDefinitionsRead; }
    int AreDefinitionsSent() const { return m_bDefinitionsSent; }
    // The ids noted for the kind (null for another kind).
    const CVaultIdArray* GetRecordIds(int kind) const;
    // The session of apply mode (null in the other modes).
    CExchangeSession* GetSession() const { return m_pSession.get(); }
    CDalDatabase* GetApplyDatabase() const { return m_pApplyDatabase; }

private:
    void CloseTarget();
    void WriteDefinitions();
    int FeedApply(const BYTE* bytes, int count);
    int FeedDecoder(CItemStreamDecoder& decoder, const BYTE* bytes, int count);
    void StartRecordDecoder();
    void SendLinkedContact(const CVaultId& id);
    void WriteLinkedContact(CDalRecord& contact);

    CDalDatabase* m_pDatabase;
    CReceivedDefinitionList m_definitions;
    CBedrockBuffer m_memory;
    CVaultIdArray m_ids[5];
    int32_t m_bDefinitionsRead = 0;
    int32_t m_bDefinitionsSent = 0;
    int32_t m_nMode = LINK_MODE_MEMORY;
    int32_t m_nArgument = 0;
    std::unique_ptr<CExchangeSession> m_pSession;
    std::unique_ptr<CItemRecordReader> m_pBuilder;
    std::unique_ptr<CItemStreamDecoder> m_pDefinitionsDecoder;
    std::unique_ptr<CItemStreamDecoder> m_pDecoder;
    std::unique_ptr<CGroupBatcher> m_pBatcher;
    CDalDatabase* m_pApplyDatabase = nullptr;
    std::ofstream m_file;
    CFixedAnswerContext m_context;
    CNullItemSink m_nullSink;
    CVaultFieldList m_contactFieldIds;
    CVaultIdMap m_sentContacts;
    CVaultIdArray m_linkedContacts;
};
