#pragma once
// The conversion of a previous-version database: the database callback
// installed while the records are converted (messages swallowed, progress
// passed on, phone numbers given their country), and the step that makes the
// new database from the old one's definitions. CFilterSource's
// ConvertDatabase and ConvertData (exchange/filter_registry.h) run it.
#include <cstdint>

#include "exchange/field_pairs.h"
#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "strata/dal_callback.h"

class CBedrockPath;
class CDalDatabase;
class CPreviousVersionReader;

// What a country table holds for a country: its name as shown and its
// international dialling code.
struct CCountryEntry {
    CString displayName;
    int32_t dialCode = 0;
};

class CConversionHost : public CDalCallback {
public:
    // previous: the host the database had (null for none).
    CConversionHost(CVaultHost* previous, CDalDatabase* database);

    // The table maps a country's name to its CCountryEntry; the key names the
    // default country. Null: phone numbers pass unchanged.
    void SetCountryTable(const CMapStringToPtr* table, const char* key);

    // Progress goes to the previous host (0 without one).
    int StartProgress(int low, int high, const char* text, int value, int flag, int reserved) override;
    int StepProgress(int position, const char* text) override;
    int EndProgress() override;
    int ReportLocked(int, const char*) override { return 0; }
    // Nothing is shown during a conversion.
    void ShowBroadcast(const char*, int, int) override {}
    int ShowMessage(const char*, int) override { return 0; }
    // A phone number without a country code gets the code of the record's
    // country when the table knows it, else the default country's (that of
    // the current user's own phone, looked up once).
    void AdjustText(CDalRecord& record, CBedrockPhone& phone) override;

    int GetDefaultDialCode() const { return m_nDefaultCode; }

private:
    const CCountryEntry* Find(const char* key) const;

    CVaultHost* m_pPrevious;
    const CMapStringToPtr* m_pTable = nullptr;
    CString m_strDefaultKey;
    CString m_strDefaultName;
    int32_t m_bComputed = 0;
    int32_t m_nDefaultCode = -1;
};

// Makes the new database at the path from the reader's definitions and pairs
// the old contact and group field numbers with the new field ids; 1 on
// success (the database is then open, under the host installed on it).
class CConversionDefinitions {
public:
    virtual int CreateDatabase(CPreviousVersionReader* reader, CDalDatabase* target, const CBedrockPath& path,
                               CFieldPairArray& contactMap, CFieldPairArray& groupMap) = 0;

protected:
    CConversionDefinitions() = default;
    CConversionDefinitions(const CConversionDefinitions&) = default;
    CConversionDefinitions& operator=(const CConversionDefinitions&) = default;
    ~CConversionDefinitions() = default;
};

// The new database with the old one's definitions: the reader's field,
// index and duplicate-key definitions are collected and applied while the
// database is created; the driver's own fields stay where the old tables lack
// them, and lengths only grow. The maps are the copier's, old field number ->
// new field id.
class CCollectedConversionDefinitions final : public CConversionDefinitions {
public:
    int CreateDatabase(CPreviousVersionReader* reader, CDalDatabase* target, const CBedrockPath& path,
                       CFieldPairArray& contactMap, CFieldPairArray& groupMap) override;
};
