#pragma once
// The synchronisation packet: the file one database sends to a partner. It
// opens with the signature "Zl3s1" and a 48-byte header (header length,
// the sender's sync id and second id for the addressee, packet number, send
// position, last received, partner position, flags; every number 32 bits,
// least significant byte first), followed by an item stream: the contact and
// group definitions, the sender group, TAG_DEFS_END, the drop-down lists on
// request, the records and notices of the send, and TAG_END.
//
// CSyncRecordSink is what a send run hands its records, notices and links
// to; CSyncPacketWriter is the sink that writes them into a packet file.
// CSyncPacketReader reads a packet's header and sender part and decides
// whether the packet comes from a known partner in the right order.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "exchange/exchange_helpers.h"
#include "exchange/field_def_source.h"
#include "exchange/id_maps.h"
#include "exchange/item_stream.h"
#include "exchange/tagged_item.h"
#include "mfc/cstring.h"
#include "outside/bedrock/published_file.h"
#include "outside/vault/vault_lists.h"

class CChangeCollector;
class COccurrenceInfo;
class CDalDatabase;
class CDalRecord;
class CDalUser;
class CGroupRecord;

// Flags word of the header.
enum : int32_t {
    SYNCFLAG_INITIAL = 0x01,         // a full send
    SYNCFLAG_NO_SYNC_GROUPS = 0x02,  // the addressee has no sync groups
    SYNCFLAG_HAS_RECEIVED = 0x04,    // the sender has received from the addressee
};

// Outcome of the reader's header check.
enum : int32_t {
    SYNCRES_IN_ORDER = 1,          // known sender, the next packet
    SYNCRES_NEW_SENDER = 2,        // unknown sender, its first packet, nothing received from us
    SYNCRES_UNKNOWN_SENDER = 3,    // unknown sender otherwise
    SYNCRES_OWN_PACKET = 4,        // written by this database
    SYNCRES_GAP = 5,               // known sender, packets missing before this one
    SYNCRES_ALREADY_RECEIVED = 6,  // known sender, this packet or a later one was received
    SYNCRES_NOT_CHECKED = 7,
};

// Error codes of the reader: the file could not be read, it is not a packet,
// it is cut short or has bytes after its end item.
enum : int32_t { SYNC_ERR_READ = 1, SYNC_ERR_NOT_PACKET = 2, SYNC_ERR_DAMAGED = 3 };

inline constexpr char kSyncSignature[] = "Zl3s1";
inline constexpr int kSyncSignatureLength = 5;
inline constexpr int kSyncHeaderLength = 48;
inline constexpr int kSyncDataOffset = kSyncSignatureLength + kSyncHeaderLength;  // 53

// A sync state with the flags word that travels in the header after it.
class CSyncPacketHeader : public CExchangeSyncState {
public:
    int32_t m_nFlags = 0;
};

// The 53 bytes of signature and header for a state.
void FormatSyncHeader(const CSyncPacketHeader& state, BYTE out[kSyncDataOffset]);
// Reads the header of bytes holding at least 53; FALSE for a wrong signature
// or a header length other than 48 (the state is then left alone).
BOOL ParseSyncHeader(const BYTE* bytes, int64_t count, CSyncPacketHeader& out);

// Where a send run's records, notices and links go. Each operation answers 1
// when it wrote and 0 when the arguments are not for it.
class CSyncRecordSink {
public:
    virtual ~CSyncRecordSink() = default;
    // A record with its changes: the stamp of each changed field and the
    // links that become its drop notices.
    virtual int WriteRecord(CDalRecord* record, const CChangeCollector& changes) = 0;
    // An activity needs its series data; the other kinds ignore it.
    virtual int WriteDeletion(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) = 0;
    virtual int WriteOccurrence(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) = 0;
    // The contact belongs to the group last written / attends the activity last written.
    virtual int WriteGroupLink(const char* id) = 0;
    virtual int WriteContactLink(const char* id) = 0;
    // The identity of a contact or group that a record links to.
    virtual int WriteLinkedRecord(CDalRecord* record) = 0;

protected:
    CSyncRecordSink() = default;
};

// One kind's record groups in a packet.
class CSyncRecordWriter {
public:
    CSyncRecordWriter(CDalDatabase* database, int kind, CItemStreamWriter* output);

    // The record group: a user's own contact record names the user, then the
    // sent fields without a change entry, then the changed fields by stamp,
    // ascending, each stamp once before its fields. 1.
    int Write(CDalRecord& record, const CChangeCollector& changes);
    // The identity group (contacts and groups only; else 0): the identity
    // fields and the access field.
    int WriteIdentity(CDalRecord& record);

    int GetKind() const { return m_nKind; }
    const CVaultFieldList& GetIdentityFields() const { return m_identity; }
    const CVaultFieldList& GetSentFields() const { return m_sent; }

private:
    void WriteField(CDalRecord& record, int32_t fieldId);

    CDalDatabase* m_pDatabase;
    CItemStreamWriter* m_pOutput;
    int32_t m_nKind;
    int32_t m_nIdentityGroup = 0;
    CVaultFieldList m_identity;
    CVaultFieldList m_sent;
    std::vector<std::pair<int32_t, uint32_t>> m_stamped;
};

// The packet's file: an item stream writer over a file published whole,
// with the first error of its writes (1: the file could not be opened or
// written). The bytes go to a temporary file beside the path; only Close
// without an error puts them under the path, synced, so a reader never
// finds part of a file there.
class CSyncFileOutput : public CItemStreamWriter, public CExchangeErrorState {
public:
    CSyncFileOutput() = default;
    // A file still open is discarded.
    ~CSyncFileOutput() override = default;
    CSyncFileOutput(const CSyncFileOutput&) = delete;
    CSyncFileOutput& operator=(const CSyncFileOutput&) = delete;

    // Starts the file for the path (what the path holds stays until
    // Close); FALSE (and error 1) when it cannot.
    BOOL Open(const char* path);
    // Publishes the file under its path; FALSE (and error 1) when the bytes
    // could not all be written, synced or renamed, and then nothing changes
    // under the path. TRUE when nothing is open.
    BOOL Close();
    // Drops the file without publishing it.
    void Discard() { m_file.Discard(); }
    BOOL IsOpen() const { return m_file.IsOpen(); }
    int WriteBytes(const void* bytes, int count) override;

private:
    CBedrockPublishedFile m_file;
};

class CSyncPacketWriter : public CSyncRecordSink {
public:
    explicit CSyncPacketWriter(CDalDatabase* database);
    ~CSyncPacketWriter() override;
    CSyncPacketWriter(const CSyncPacketWriter&) = delete;
    CSyncPacketWriter& operator=(const CSyncPacketWriter&) = delete;

    void SetSendDropDowns(int on) { m_nDropDowns = on; }
    int GetSendDropDowns() const { return m_nDropDowns; }
    CSyncFileOutput& GetOutput() { return m_output; }

    // Signature and header from the state.
    void WriteHeader(const CSyncPacketHeader& state);
    // Header, definitions, sender group, TAG_DEFS_END and, when asked for,
    // the drop-down lists; 0 when the output failed before the definitions.
    int WriteHead(CDalUser* user, const CSyncPacketHeader& state);
    // The drop-down lists of a kind's fields flagged 0x1000.
    void WriteDropDowns(int kind);
    // TAG_END; 1 when the output had no error.
    int WriteEnd();

    int WriteRecord(CDalRecord* record, const CChangeCollector& changes) override;
    int WriteDeletion(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) override;
    int WriteOccurrence(const char* id, int kind, uint32_t stamp, const COccurrenceInfo* occurrence) override;
    int WriteGroupLink(const char* id) override;
    int WriteContactLink(const char* id) override;
    int WriteLinkedRecord(CDalRecord* record) override;

private:
    CSyncRecordWriter* WriterOf(int kind);

    CDalDatabase* m_pDatabase;
    int32_t m_nDropDowns = 0;
    CSyncFileOutput m_output;
    std::unique_ptr<CSyncRecordWriter> m_writers[5];
};

// The 28 bytes of an activity notice: the activity id, the series id and the
// date (yyyymmdd, 0 without one) as a 32-bit number.
void FormatActivityNotice(const char* id, const COccurrenceInfo& occurrence, char out[28]);

// Reads a packet: its header, the definitions and sender part up to
// TAG_DEFS_END, and the check of who sent it; then receives it.
class CSyncPacketReader : public CExchangeErrorState {
public:
    explicit CSyncPacketReader(CDalDatabase* database);
    CSyncPacketReader(const CSyncPacketReader&) = default;
    CSyncPacketReader& operator=(const CSyncPacketReader&) = default;
    ~CSyncPacketReader() override = default;

    // Reads the file, checks its header and reads the sender part; FALSE
    // when the file cannot be read (error 1), is not a packet (error 2) or
    // its item stream does not run whole to the end item at the file's last
    // byte (error 3).
    BOOL Open(const char* path);
    // The same over bytes already in memory (copied).
    BOOL OpenBytes(const void* bytes, int64_t count);

    // 1 when the header could be read (the outcome is GetResult), 0 when the
    // bytes are not a sync packet (error 2).
    int CheckHeader();
    // 1 unless the packet is simply the next one or was received already.
    int NeedsDecision() const;
    // The first text item of the tag in the sender group.
    int GetSenderText(int tag, CString& out) const;
    int GetAddresseeKey(CString& out) const;
    int GetSenderName(CString& out) const;
    // text := the module's text of the id with "$u" the sender's user name,
    // "$s" the packet number and "$r" the last packet received from the
    // sender before it (empty for an id the module does not hold).
    void FormatMessage(CString& text, int stringId) const;
    CDalUser* GetSenderUser() const { return m_pSender; }
    // Binds an unknown sender to a user: stores for it a state whose sync id
    // is the partner form of the packet's. 0 when a sender is known already,
    // no user is given or the state cannot be stored.
    int AttachSender(CDalUser* user);
    // Adds a partner user of the name (or its next free variant) and attaches it.
    int CreateSender(const char* name);

    // The receive run: the definitions merged, the records and notices
    // applied, the received contacts put into the partner's group, the sync
    // groups widened and the partner's state advanced. 1 on success. A packet
    // of this database or one received already is refused unless forced.
    // Receiving a packet past a gap records the numbers skipped, so that
    // those packets are taken when they arrive late.
    int Receive();
    // Forces the receive of a packet the check answered as the own one or as
    // received already.
    void SetForce(int on) { m_bForce = on; }
    // Makes the local contacts of the map's values members of the group.
    static void AddToSyncGroup(CGroupRecord& group, const CIdTranslationMap* map);
    const CReceivedDefinitionList& GetReceivedDefinitions() const { return m_pSenderItems->definitions; }
    // Drop-down lists set on local fields by the last receive.
    int GetReceivedListCount() const { return m_nReceivedLists; }

    int GetResult() const { return m_nResult; }
    // The host's decision to take an unknown sender's packet as a new
    // sender's (result SYNCRES_NEW_SENDER).
    void SetNewSender() { m_nResult = SYNCRES_NEW_SENDER; }
    // Whether the receive run takes notes/histories and activities (1 both at
    // construction).
    void SetReceiveHistories(int on) { m_bReceiveHistories = on; }
    void SetReceiveActivities(int on) { m_bReceiveActivities = on; }
    int GetReceiveHistories() const { return m_bReceiveHistories; }
    int GetReceiveActivities() const { return m_bReceiveActivities; }
    const CSyncPacketHeader& GetHeader() const { return m_header; }
    int32_t GetStoredLastReceived() const { return m_nStoredLastReceived; }
    const CString& GetSenderUserName() const { return m_strSenderUser; }
    // Where the data part starts (behind TAG_DEFS_END), 0 before Open.
    int64_t GetReadPosition() const { return m_nPosition; }
    const std::vector<BYTE>& GetBytes() const { return m_bytes; }

    int32_t m_bReceiveHistories = 1;
    int32_t m_bReceiveActivities = 1;

private:
    BOOL ReadSenderPart();

    CDalDatabase* m_pDatabase;
    std::vector<BYTE> m_bytes;
    int64_t m_nPosition = 0;
    CSyncPacketHeader m_header;
    int32_t m_nStoredLastReceived = 0;
    CString m_strSenderUser;
    CDalUser* m_pSender = nullptr;
    int32_t m_nResult = SYNCRES_NOT_CHECKED;
    int32_t m_bForce = 0;
    int32_t m_nReceivedLists = 0;
    int32_t m_bWhole = 0;  // the open passed the whole-stream check
    // Shared by copies of the reader (an item list is not copied).
    struct SenderItems {
        CReceivedDefinitionList definitions;
    };
    std::shared_ptr<SenderItems> m_pSenderItems;
};
