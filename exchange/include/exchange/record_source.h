#pragma once
// Record sources: an incoming record as the exchange session sees it, field id
// by field id, whatever it came from (an item stream, another database's
// record). CIncomingRecordView shows a source under the field ids of a field
// map, for the host's confirmation callback; CDalRecordSource is a source over
// a strata record.
#include <cstdint>

#include "exchange/id_maps.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_value.h"

class CDalRecord;

class CRecordSource {
public:
    CRecordSource() = default;
    CRecordSource(const CRecordSource&) = default;
    // There is nothing to copy.
    CRecordSource& operator=(const CRecordSource&) { return *this; }
    virtual ~CRecordSource() = default;

    // 0 or a positive soft result when the record holds the field (out filled);
    // negative when it does not.
    virtual int GetValue(int32_t fieldId, CVaultValue& out) = 0;
    // Non-zero when the field is there and read as a 32-bit value / an id.
    virtual int GetInt(int32_t fieldId, long& out) = 0;
    virtual int GetId(int32_t fieldId, CVaultId& out) = 0;
    // Writes the source's field into the record's target field; non-zero when
    // the record's field was set.
    virtual int CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) = 0;

    int ReadId(int32_t fieldId, CVaultId& out) { return GetId(fieldId, out); }
    // The field as a value of the type (value type in the low 16 bits): as
    // read with type 0 or the read value's own type, else rebuilt under the
    // type from the member the read type holds. 0 when GetValue answered
    // anything but 0, else 1.
    int GetValueAs(int32_t fieldId, CVaultValue& target, uint32_t type);
    // The field's text; for a phone type only the number before the first
    // "|" (the extension follows it). 0 when GetValue answered anything but
    // 0, else 1.
    int GetFieldText(int32_t fieldId, CString& out, uint32_t type);
    // The record's own id (field 1).
    int GetOwnId(CVaultId& out);
    // The record's own id by value; the not-yet-set id when it has none.
    operator CVaultId();
};

// A source seen through a field map: a field id the map holds is replaced by
// the id it gives before the source is asked (for CopyField the source field
// only); an id the map does not hold passes unchanged, as without a map.
// Without a source GetValue answers 3 (nothing found) and the others 0.
// Neither the source nor the map is owned.
class CIncomingRecordView : public CRecordSource {
public:
    CIncomingRecordView(CRecordSource* source, const CFieldStampMap* fieldMap)
        : m_pSource(source), m_pFieldMap(fieldMap) {}

    int GetValue(int32_t fieldId, CVaultValue& out) override;
    int GetInt(int32_t fieldId, long& out) override;
    int GetId(int32_t fieldId, CVaultId& out) override;
    int CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) override;

private:
    int32_t Translate(int32_t fieldId) const;

    CRecordSource* m_pSource;
    const CFieldStampMap* m_pFieldMap;
};

// A source over a strata record (not owned): fields read with the record's raw
// read. TAG_USER_NAME on a contact gives the name of the user that the
// contact's owner field names (-1 when no user has that id).
class CDalRecordSource : public CRecordSource {
public:
    explicit CDalRecordSource(CDalRecord* record) : m_pRecord(record) {}
    CDalRecordSource(const CDalRecordSource&) = default;

    int GetValue(int32_t fieldId, CVaultValue& out) override;
    int GetInt(int32_t fieldId, long& out) override;
    int GetId(int32_t fieldId, CVaultId& out) override;
    int CopyField(int32_t sourceFieldId, CDalRecord& record, int32_t targetFieldId) override;

    CDalRecord* GetRecord() const { return m_pRecord; }

private:
    CDalRecord* m_pRecord;
    CVaultValue m_scratch;  // the value a copy or a number read goes through
};

// The name the record adapters use.
using CRecordFieldSource = CDalRecordSource;
