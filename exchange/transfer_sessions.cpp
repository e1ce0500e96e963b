// Sessions filled by a scan of another open database.
#include "exchange/transfer_sessions.h"

#include "strata/strata.h"

CLocalScanSession::CLocalScanSession(CDalDatabase* database, CReceiveCallback* callback)
    : CExchangeSession(database, callback) {}

CLocalScanSession::~CLocalScanSession() = default;

// Run is shared by the public scans. The scan is a plain function pointer, so the lambdas passed
// in can't capture, and ids travels as an argument of its own; it may be null when the scan
// ignores it.
int CLocalScanSession::Run(CDalDatabase* source, int (*scan)(CChangeScanner&, const CVaultIdArray*),
                           const CVaultIdArray* ids) {
    if (!source) return 0;
    CSessionRecordTarget target(this);
    CChangeScanner scanner(*source, &target);
    // The options must be set before the scan starts, because they decide what it sends. The
    // scanner lives for this one run, so nothing carries over to the next.
    ConfigureSender(scanner);
    const int scanned = scan(scanner, ids);
    // Deferred records go even after a refusal: they belong to records sent already.
    const int flushed = scanner.FlushPending();
    return scanned && flushed ? 1 : 0;
}

int CLocalScanSession::ScanDatabase(CDalDatabase* source) {
    return Run(
        source, [](CChangeScanner& scanner, const CVaultIdArray*) { return scanner.ScanAll(); }, nullptr);
}

int CLocalScanSession::ScanContacts(CDalDatabase* source, const CVaultIdArray& ids) {
    return Run(
        source, [](CChangeScanner& scanner, const CVaultIdArray* list) { return scanner.SendContactIds(*list); }, &ids);
}

int CLocalScanSession::ScanGroups(CDalDatabase* source, const CVaultIdArray& ids) {
    return Run(
        source, [](CChangeScanner& scanner, const CVaultIdArray* list) { return scanner.SendGroupIds(*list, 1); },
        &ids);
}

// Conflict rules 0 and 1 for activities turn removed links on, and another value such as 2 turns
// them off.
void CLocalScanSession::ConfigureSender(CChangeScanner& sender) const {
    int32_t rules[2] = {0, 0};
    (void)GetRules(KIND_ACTIVITY, rules);  // the activity handler is always there
    sender.SetOption(SCAN_REMOVED_LINKS, rules[0] == 0 || rules[0] == 1 ? 1 : 0);
    if (m_bOwnActivitiesOnly) sender.SetOption(SCAN_OWN_ACTIVITIES, 1);
}

// A failed contact scan skips the groups, but Run still flushes what was deferred.
int CLocalScanSession::TransferAll(CDalDatabase* source) {
    // Groups go as primary records: a group without its members would arrive
    // without its links.
    return Run(
        source,
        [](CChangeScanner& scanner, const CVaultIdArray*) {
            return scanner.ScanContacts() && scanner.ScanGroups(1) ? 1 : 0;
        },
        nullptr);
}

// The result says only that there was a source: the outcome of the scan is dropped, unlike in
// TransferAll.
int CLocalScanSession::TransferContacts(CDalDatabase* source) {
    if (!source) return 0;
    (void)Run(
        source, [](CChangeScanner& scanner, const CVaultIdArray*) { return scanner.ScanContacts(); }, nullptr);
    return 1;
}

int CLocalScanSession::TransferGroups(CDalDatabase* source) {
    if (!source) return 0;
    (void)Run(
        source, [](CChangeScanner& scanner, const CVaultIdArray*) { return scanner.ScanGroups(1); }, nullptr);
    return 1;
}

// source is dereferenced here, so it must not be null.
CDatabaseTransferSession::CDatabaseTransferSession(CDalDatabase* source, CDalDatabase* target,
                                                   CReceiveCallback* callback)
    : CExchangeSession(target, callback), m_target(this), m_scanner(*source, &m_target) {}

CDatabaseTransferSession::~CDatabaseTransferSession() = default;

int CDatabaseTransferSession::SetRules(int kind, int conflictRule, int unmatchedRule) {
    const int result = CExchangeSession::SetRules(kind, conflictRule, unmatchedRule);
    // Only the pair 2 and 2 takes nothing: (2, 2) gives 0, while (2, 0) and (0, 2) give 1.
    const int takesAny = !(conflictRule == 2 && unmatchedRule == 2);
    if (kind == KIND_ACTIVITY) {
        m_scanner.SetOption(SCAN_ACTIVITIES, takesAny);
        // Rule 1 only switches this on. A later SetRules with another conflict rule leaves it on.
        if (conflictRule == 1) m_scanner.SetOption(SCAN_REMOVED_LINKS, 1);
    } else if (kind == KIND_HISTORY) {
        m_scanner.SetOption(SCAN_HISTORIES, takesAny);
    }
    return result;
}
