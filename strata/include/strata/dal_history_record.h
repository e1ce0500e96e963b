#pragma once
// The notes/history family: the entry record (type, text, date and time with
// its date and time pseudo-fields, path, contact, group, defaults, one
// whole-record change-log entry per write) and the history list with its
// filters (date range, entry types, contact, group, recording users), newest
// first.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"
#include "outside/vault/vault_lists.h"
#include "strata/dal_family.h"
#include "strata/dal_text.h"

class CDalCursor;

class CHistoryRecord : public CDalFamilyRecord {
public:
    // The four forms of the contact record: new, at a record number, by id,
    // and without a cursor for a list cursor to lend one.
    explicit CHistoryRecord(CDalDatabase* database);
    CHistoryRecord(CDalDatabase* database, int32_t recordNumber, const uint32_t* createStamp,
                   const uint32_t* editStamp);
    CHistoryRecord(CDalDatabase* database, const char* id, const uint32_t* createStamp, const uint32_t* editStamp);
    CHistoryRecord(CDalDatabase* database, CDalCursor* lender);
    ~CHistoryRecord() override;
    CHistoryRecord(const CHistoryRecord&) = delete;
    CHistoryRecord& operator=(const CHistoryRecord& other);

    using CDalRecord::GetField;
    // 5 the access text, 6 the recording user's name, 25 the type's text, 29
    // the contact's full name, 30 the group's name.
    int GetField(int32_t id, CString& out, BOOL display = FALSE, CDalValueFormatter* formatter = nullptr) override;
    // 200 and 201: the date or the time of field 27.
    int GetFieldValue(int32_t id, CVaultValue& value) override;
    int SetFieldValue(int32_t id, const CVaultValue& value) override;
    int GetKind() const override { return KIND_HISTORY; }
    // A write is logged once, as a change of the whole record.
    int LogFieldChange(int32_t id) override;
    int LogChangedFields() override;
    // Today, a note, and the current user as the one who recorded it; TRUE
    // only with a current user.
    int SetNewRecordDefaults() override;

    static void GetTypeList(CDalCodeMap& map);
    static CString& GetTypeText(CString& out, int type);
    int GetType();
    int SetField25(int type);
    CString& GetTypeName(CString& out);
    CBedrockDateTime& GetDateTime(CBedrockDateTime& out);
    CBedrockDateTime GetDateTimeValue();
    int SetDateTime(const CBedrockDateTime& when);
    CString& GetText(CString& out);
    CString GetTextValue();
    int SetText(const CString& text);
    int AssignText(const char* text);
    CBedrockPath GetPath();
    int GetPathInto(CBedrockPath& out);
    int SetPath(const CBedrockPath& path);
    int GetAccess();
    int SetAccess(int access);
    CVaultId GetOwnerId();
    int SetOwnerId(const CVaultId& id);
    CVaultId GetField29();
    int SetContactId(const CVaultId& id);
    CVaultId GetField30();
    int SetGroupId(const CVaultId& id);

    static int DeleteAt(CDalDatabase* database, int32_t recordNumber);
    static int DeleteById(CDalDatabase* database, const char* id);

    // As the contact record's.
    BOOL Exists();
    static BOOL Exists(CDalDatabase* database, int32_t recordNumber);
    static BOOL ExistsById(CDalDatabase* database, const char* idText);
};

// Filter flags of a history list (its query holder's extra word).
inline constexpr int32_t DAL_HISTORY_BY_DATE = 0x01;
inline constexpr int32_t DAL_HISTORY_NOTES_SWITCH = 0x02;
inline constexpr int32_t DAL_HISTORY_HISTORIES_SWITCH = 0x04;
inline constexpr int32_t DAL_HISTORY_ATTACHMENTS_SWITCH = 0x08;
inline constexpr int32_t DAL_HISTORY_BY_CONTACT = 0x10;
inline constexpr int32_t DAL_HISTORY_BY_GROUP = 0x20;
inline constexpr int32_t DAL_HISTORY_BY_USERS = 0x40;

class CHistoryList : public CDalFamilyList {
public:
    // Callers pass (database, 1, 1, 100): page size and scroll range.
    CHistoryList(CDalDatabase* database, int pageSize, int scrollLow, int scrollHigh);
    ~CHistoryList() override;
    // The base's flags and query holders, then the date range, the contact,
    // group and user filters and the three type switches (bits 0 to 5; the
    // other bits of the word stay this list's). The selection is not run.
    CHistoryList& operator=(const CHistoryList& other);

    CDalCursor* CreateCursor(int pageSize, int scrollLow, int scrollHigh, int reserved, BOOL wholeSet) override;
    // A history list does not go back: -2, not recorded.
    int Revert() override;
    // Descending: the contact (or group) of a filter first, then the date.
    void SortBy() override;
    // With any filter flag the criteria are built from the filters again.
    int Query(int kind) override;

    // Each stores the filter; with refresh the refresh's status, else 0.
    int SetDateRange(const CBedrockDateTime& a, const CBedrockDateTime& b, BOOL refresh);
    int ClearDateRange(BOOL refresh);
    int HideNotes(BOOL refresh);
    int ShowNotes(BOOL refresh);
    int HideHistories(BOOL refresh);
    int ShowHistories(BOOL refresh);
    int HideAttachments(BOOL refresh);
    int ShowAttachments(BOOL refresh);
    int SetFilter(const CVaultId& contactId, BOOL refresh);
    int ClearFilter(BOOL refresh);
    int SetFilter2(const CVaultId& groupId, BOOL refresh);
    int ClearFilter2(BOOL refresh);
    int SetUserFilter(const CVaultIdArray& userIds, BOOL refresh);
    int ClearUserFilter(BOOL refresh);

    const CBedrockDateTime& GetRangeStart() const { return m_start; }
    const CBedrockDateTime& GetRangeEnd() const { return m_end; }
    void GetDateRange(CBedrockDateTime& start, CBedrockDateTime& end) const;
    // 1 when the entries of the type are left out, else 0.
    int AreNotesHidden() const { return Switch(0); }
    int AreHistoriesHidden() const { return Switch(2); }
    int AreAttachmentsHidden() const { return Switch(4); }
    CString GetFilter() const { return m_contactId.GetText(); }
    CString GetFilter2() const { return m_groupId.GetText(); }
    const CVaultIdArray& GetUserFilter() const { return m_users; }

protected:
    void BuildCriteria();
    CVaultCondition* MakeDateCondition() const;
    CVaultCondition* MakeTypeCondition() const;
    CVaultCondition* MakeLinkCondition() const;

private:
    // The 2-bit switch at the shift read as a signed value.
    int Switch(int shift) const;
    int Changed(int32_t set, int32_t clear, BOOL refresh, BOOL recordZero);

    CBedrockDateTime m_start;
    CBedrockDateTime m_end;
    CVaultId m_contactId;
    CVaultId m_groupId;
    CVaultIdArray m_users;
    // Bit 0 hides notes, bit 2 history entries, bit 4 attachments.
    uint32_t m_nSwitches = 0;
};
