#pragma once
// Records that exchange keeps per user inside the database, each a framework
// archive stored as the user's value under its code: 12 the options kept for
// the host, 13 the last send.
//
// Archive forms (integers 32 bits, low byte first):
//   13 CLastSendRecord     options, then the group ids (framework count, then
//                          each id's 12 characters)
//   12 CUserOptionsRecord  version 1, four ints, two texts (framework string
//                          form), six ints, an id (12 characters), two ints,
//                          six stamps; another version loads as nothing
#include <cstdint>

#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_lists.h"

class CDalUser;

enum {
    EXCHANGE_USER_OPTIONS = 12,
    EXCHANGE_USER_LAST_SEND = 13,
};

class CUserRecord {
public:
    explicit CUserRecord(int32_t code) : m_nCode(code) {}
    CUserRecord(const CUserRecord&) = default;
    CUserRecord& operator=(const CUserRecord&) = default;
    virtual ~CUserRecord() = default;

    virtual void Reset() = 0;
    virtual void Serialize(CArchive& ar) = 0;

    // 1 when the user holds a value under the code and it was read (after a
    // Reset); 0 without a user or a value, or when the value does not read
    // (the record is then as the partial read left it).
    int Load(CDalUser* user);
    // 1 when the record was stored under the code; 0 without a user or when
    // the user's value could not be written.
    int Save(CDalUser* user);

    int32_t GetCode() const { return m_nCode; }

protected:
    int32_t m_nCode;
};

// Bits of the last send's options.
enum {
    LASTSEND_HISTORIES = 0x01,
    LASTSEND_ACTIVITIES = 0x02,
    LASTSEND_PRIVATE = 0x04,
    LASTSEND_INITIAL = 0x08,
};

// The options of the last send and the sync groups it covered (an array the
// caller attaches and keeps; without one the stored ids are read past).
class CLastSendRecord : public CUserRecord {
public:
    CLastSendRecord() : CUserRecord(EXCHANGE_USER_LAST_SEND) {}

    void Reset() override;
    void Serialize(CArchive& ar) override;

    int SetOptions(int options) { return m_nOptions = options; }
    int GetOptions() const { return m_nOptions; }
    void SetGroupList(CVaultIdArray* groups) { m_pGroups = groups; }
    CVaultIdArray* GetGroupList() const { return m_pGroups; }

private:
    int32_t m_nOptions = 0;
    CVaultIdArray* m_pGroups = nullptr;
};

// Options the host keeps per user; their meaning is the host's. Reset: the
// ints 0 except the second of the last two (1), the texts empty, the id null,
// every stamp today at 00:00:00.
class CUserOptionsRecord : public CUserRecord {
public:
    CUserOptionsRecord() : CUserRecord(EXCHANGE_USER_OPTIONS) { Reset(); }

    void Reset() override;
    void Serialize(CArchive& ar) override;

    int32_t m_nFirst[4] = {};
    CString m_strText[2];
    int32_t m_nSecond[6] = {};
    CVaultId m_id;
    int32_t m_nThird[2] = {0, 1};
    CBedrockTimeStamp m_stamp[6];
};
