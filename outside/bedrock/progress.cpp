#include <utility>

#include "outside/bedrock/bedrock.h"

namespace {

// Position changes left before the scripted user presses Cancel; 0: never.
int g_cancelIn = 0;
CBedrockProgressHandler* g_handler = nullptr;
void* g_mainWindow = nullptr;

}  // namespace

int g_bedrockDefault = 0;

CBedrockProgressHandler* BedrockSetBusy(CBedrockProgressHandler* handler) {
    CBedrockProgressHandler* before = g_handler;
    g_handler = handler;
    return before;
}

CBedrockProgressHandler* BedrockGetBusy() { return g_handler; }

void* BedrockGetMainWindow() { return g_mainWindow; }

void BedrockSetMainWindow(void* window) { g_mainWindow = window; }

int BedrockScriptProgressCancel(int steps) {
    const int before = g_cancelIn;
    g_cancelIn = steps > 0 ? steps : 0;
    return before;
}

// A dialog stays with the handler it was shown through only while that
// handler is still installed: one that was taken down may no longer exist.
bool CBedrockProgress::Routed() const { return m_bShown && m_pHandler && m_pHandler == g_handler; }

BOOL CBedrockProgress::Create(int low, int high) {
    if (low > high) std::swap(low, high);
    m_nLow = low;
    m_nHigh = high;
    m_nPos = low;
    m_nCancelled = 0;
    m_strText.Empty();
    if (Routed()) (void)m_pHandler->End();  // shown again: the earlier showing ends
    m_bShown = TRUE;
    m_pHandler = g_handler;
    if (m_pHandler && !m_pHandler->Start(low, high)) m_nCancelled = 1;
    return TRUE;
}

void CBedrockProgress::SetText(const char* text) {
    m_strText = text;
    if (Routed()) (void)m_pHandler->SetText(m_strText);
}

void CBedrockProgress::Destroy() {
    if (Routed()) (void)m_pHandler->End();
    m_pHandler = nullptr;
    m_bShown = FALSE;
}

BOOL CBedrockProgress::SetPos(int position) {
    m_nPos = position < m_nLow ? m_nLow : position > m_nHigh ? m_nHigh : position;
    if (Routed()) {
        if (!m_pHandler->Step(m_nPos)) m_nCancelled = 1;
        return m_nCancelled ? FALSE : TRUE;
    }
    if (g_cancelIn > 0 && --g_cancelIn == 0) {
        m_nCancelled = 1;
        g_bedrockCancel = 1;
    }
    return m_nCancelled ? FALSE : TRUE;
}
