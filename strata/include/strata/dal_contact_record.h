#pragma once
// A contact record as far as the users need one: a user's own contact record
// is made, filled by the host and linked to the user through it. It reaches
// the record through a driver contact cursor it owns, writes fields by id as
// text, number or id, and on a saved write stamps a new record's creation
// time and id and the edit time, and logs the write to the change log. The
// contact record of the record layer takes its place, keeping these names.
#include <cstdint>
#include <set>

#include "mfc/cstring.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_interfaces.h"
#include "strata/dal_object.h"

class CDalDatabase;

class CContactRecord : public CDalObject {
public:
    explicit CContactRecord(CDalDatabase* database);
    // Gives back a cursor the record opened.
    ~CContactRecord() override;
    CContactRecord(const CContactRecord&) = delete;
    CContactRecord& operator=(const CContactRecord&) = delete;

    // Valid while a cursor is held.
    BOOL Valid() const override;
    CDalDatabase* GetOwnerDatabase() const override { return m_pDatabase; }
    CDalDatabase* GetDatabase() const { return m_pDatabase; }
    CVaultContactCursor* GetCursor() const { return m_pCursor; }

    // Opens a cursor on a new, empty record (the record is new until written)
    // / on the record with the id. A cursor held before is given back first.
    // Recorded.
    int Init();
    int Init(const char* idText);
    BOOL IsNew() const { return m_bNew; }

    // The cursor's edit: begin (-497 without a cursor), end writing or
    // abandoning. A saved end stamps and logs (below). Recorded.
    int Edit();
    int EndEdit(BOOL save);
    // Bit 0x04 of the cursor's status.
    BOOL IsEditing() const;

    // Field reads and writes through the cursor, converted to the type asked
    // for. A successful write enters the field among the changed ones.
    // Recorded.
    int GetField(int32_t id, CString& text);
    int GetField(int32_t id, CVaultId& value);
    int GetField(int32_t id);  // the number; 0 when it cannot be read
    int SetField(int32_t id, const char* text);
    int SetField(int32_t id, int value);
    int SetField(int32_t id, const CVaultId& value);
    // Field 1 read as an id into out.
    CVaultId& GetUniqueId(CVaultId& out);

private:
    int EndCursor();
    void StampAndLog(bool logInsert);

    CDalDatabase* m_pDatabase;
    CVaultContactCursor* m_pCursor = nullptr;
    bool m_bNew = false;
    std::set<int32_t> m_changed;
};
