#pragma once
// Sessions that fill their database from another open database by scanning
// it: CLocalScanSession runs a fresh scan for each call, CDatabaseTransferSession
// keeps one scanner over its source whose options follow the rules set on
// the session.
#include <cstdint>

#include "exchange/change_scanner.h"
#include "exchange/database_copier.h"
#include "exchange/exchange_session.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;

class CLocalScanSession : public CExchangeSession {
public:
    // The callback may be null.
    CLocalScanSession(CDalDatabase* database, CReceiveCallback* callback);
    // A copy shares the session's core and takes its switch.
    CLocalScanSession(const CLocalScanSession& other) = default;
    CLocalScanSession& operator=(const CLocalScanSession& other) = default;
    ~CLocalScanSession() override;

    // When set, the scans keep only activities scheduled for the logged-in
    // user. Answers the value.
    int SetOwnActivitiesOnly(int value) {
        m_bOwnActivitiesOnly = value;
        return value;
    }
    int GetOwnActivitiesOnly() const { return m_bOwnActivitiesOnly; }

    // Each scans the source into this session and then sends what the scan
    // deferred; 1 unless the source is missing or a send was refused.
    int ScanDatabase(CDalDatabase* source);
    int ScanContacts(CDalDatabase* source, const CVaultIdArray& ids);
    int ScanGroups(CDalDatabase* source, const CVaultIdArray& ids);

    // The scanner's options that follow the session: the links the log shows
    // removed go along while the activity conflict rule lets an incoming
    // record win (0 or 1), and only own activities while the switch is set.
    void ConfigureSender(CChangeScanner& sender) const;
    // Every contact and then every group of the source, each group with its
    // members; 0 unless the source is there and both scans went through.
    int TransferAll(CDalDatabase* source);
    // Every contact / every group (with its members) of the source; 1 (0
    // without a source).
    int TransferContacts(CDalDatabase* source);
    int TransferGroups(CDalDatabase* source);

private:
    int Run(CDalDatabase* source, int (*scan)(CChangeScanner&, const CVaultIdArray*), const CVaultIdArray* ids);

    int32_t m_bOwnActivitiesOnly = 0;
};

class CDatabaseTransferSession : public CExchangeSession {
public:
    // A session on the target; its scanner reads the source and hands every
    // record to it. The callback may be null.
    CDatabaseTransferSession(CDalDatabase* source, CDalDatabase* target, CReceiveCallback* callback);
    // The scanner's target is this object's record target.
    CDatabaseTransferSession(const CDatabaseTransferSession&) = delete;
    CDatabaseTransferSession& operator=(const CDatabaseTransferSession&) = delete;
    ~CDatabaseTransferSession() override;

    // The session's rules, then the scanner's options that follow them: an
    // activity rule that takes anything makes contacts bring their
    // activities (and, from the first rule where the incoming record
    // wins, the links the log shows removed); a notes/history rule that takes anything makes them
    // bring their notes/histories.
    int SetRules(int kind, int conflictRule, int unmatchedRule) override;

    CChangeScanner& GetScanner() { return m_scanner; }

private:
    CSessionRecordTarget m_target;
    CChangeScanner m_scanner;
};

// The names the record adapters use for the two sessions.
using CDirectSession = CLocalScanSession;
using CDirectLink = CDatabaseTransferSession;
