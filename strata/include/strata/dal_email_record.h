#pragma once
// The e-mail address family: the address record (the address kept in a
// binary field and read back as its exact bytes, carrier, primary status,
// contact; one whole-record change-log entry per write) and the address list
// with its contact and primary filters, in record-id order.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/vault/vault_id.h"
#include "strata/dal_family.h"

class CDalCursor;

class CEmailRecord : public CDalFamilyRecord {
public:
    // The four forms of the contact record.
    explicit CEmailRecord(CDalDatabase* database);
    CEmailRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp);
    CEmailRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp, const uint32_t* editStamp);
    CEmailRecord(CDalDatabase* database, CDalCursor* lender);
    ~CEmailRecord() override;
    CEmailRecord(const CEmailRecord&) = delete;
    CEmailRecord& operator=(const CEmailRecord& other);

    int GetKind() const override { return KIND_EMAIL; }
    // A write is logged once, as a change of the whole record.
    int LogFieldChange(int32_t id) override;
    int LogChangedFields() override;

    // The address's bytes as text. Recorded; a negative status is shown (the
    // text is then empty).
    int GetAddressText(CString& out);
    CString GetAddress();
    int SetAddress(const CString& address);
    CString GetCarrier();
    int SetCarrier(const CString& carrier);
    int GetPrimary();
    int SetPrimary(int primary);
    CVaultId GetField28();
    int SetContactId(const CVaultId& contactId);

    static int DeleteAt(CDalDatabase* database, int32_t recordNumber);
    static int DeleteById(CDalDatabase* database, const char* id);

    // As the contact record's.
    BOOL Exists();
    static BOOL Exists(CDalDatabase* database, int32_t recordNumber);
    static BOOL ExistsById(CDalDatabase* database, const char* idText);
};

class CEmailList : public CDalFamilyList {
public:
    // Callers pass (database, 1, 1, 100): page size and scroll range.
    CEmailList(CDalDatabase* database, int pageSize, int scrollLow, int scrollHigh);
    ~CEmailList() override;
    // The base's flags and query holders, then the contact and primary
    // filters. The selection is not run.
    CEmailList& operator=(const CEmailList& other);

    CDalCursor* CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) override;
    // An address list does not go back: -2, not recorded.
    int Revert() override;
    // The record id, ascending.
    void SortBy() override;
    // With a filter the criteria are the filters'; once both are off the
    // criteria they left are dropped. Then the base's query.
    int Query(int kind) override;

    // The contact's addresses (the null id: every contact's).
    int SetFilter(const CVaultId& contactId, BOOL refresh);
    // Only when a contact filter is set; otherwise nothing happens (0).
    int ClearFilter(BOOL refresh);
    // Addresses of this primary status (0: any).
    int SetPrimaryFilter(int primary, BOOL refresh);
    BOOL HasFilter() const;
    int GetPrimaryFilter() const { return m_nPrimary; }
    CVaultId GetFilter() const { return m_contactId; }

protected:
    void BuildCriteria();
    CVaultCondition* MakeContactCondition() const;
    CVaultCondition* MakePrimaryCondition() const;

private:
    CVaultId m_contactId;
    int32_t m_nPrimary = 0;
    // The criteria were built from the filters (and go when both are off).
    BOOL m_bFilterCriteria = FALSE;
};
