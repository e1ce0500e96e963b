/*
 * Sets the host's no-progress flag for the length of a scope and, where there is no main window,
 * leads busy reports to the host through an adapter. A step that the host answers with nonzero
 * raises the global cancel flag, which stays up until ResetCancel. Scopes put back what they
 * found, so nested ones must end in reverse order.
 */
#include "exchange/progress_scope.h"

#include "strata/strata.h"

namespace {

CVaultHost* HostOf(CDalDatabase* database) { return database ? database->GetHost() : nullptr; }

}  // namespace

CHostProgressOff::CHostProgressOff(CDalDatabase* database) : m_pHost(HostOf(database)) {
    if (!m_pHost) return;
    // The whole flag word is kept, so other flags changed inside the scope are undone with it.
    m_nSaved = m_pHost->m_nFlags;
    m_pHost->m_nFlags |= VAULT_HOST_NO_PROGRESS;
}

CHostProgressOff::~CHostProgressOff() {
    if (m_pHost) m_pHost->m_nFlags = m_nSaved;
}

// Host calls answer 0 for success, the adapter 1; without a host it reports success.
int CHostProgressAdapter::Start(int low, int high) {
    m_nStarted = 0;
    if (!m_pHost) return 1;
    return m_pHost->StartProgress(low, high, "", g_bedrockDefault, 1, 0) == 0 ? 1 : 0;
}

int CHostProgressAdapter::Step(int position) {
    m_nPosition = position;
    m_nStarted = 1;
    if (m_pHost && m_pHost->StepProgress(position, m_strText) != 0) {
        CancelTransfer();
        return 0;
    }
    return 1;
}

int CHostProgressAdapter::SetText(const char* text) {
    m_strText = text;
    if (!m_nStarted || !m_pHost) return 1;
    // A cancel reported here answers 0 but is left to the next step to act on.
    return !m_pHost->StepProgress(m_nPosition, m_strText);
}

int CHostProgressAdapter::End() {
    if (m_pHost) (void)m_pHost->EndProgress();
    return 1;
}

CProgressScope::CProgressScope(CDalDatabase* database)
    : m_off(database),
      m_adapter(dynamic_cast<CDalCallback*>(HostOf(database))),
      m_pHost(dynamic_cast<CDalCallback*>(HostOf(database))) {
    if (!BedrockGetMainWindow() && m_pHost) {
        m_pPrevious = BedrockSetBusy(&m_adapter);
        m_bInstalled = TRUE;
    }
}

CProgressScope::~CProgressScope() {
    // Only a scope that installed its adapter may restore the previous one.
    if (m_bInstalled) (void)BedrockSetBusy(m_pPrevious);
}

BOOL IsCancelled() { return g_bedrockCancel != 0; }

void CancelTransfer() { g_bedrockCancel = 1; }

void ResetCancel() { g_bedrockCancel = 0; }
