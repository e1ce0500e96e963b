#include <utility>

#include "outside/bedrock/bedrock.h"

namespace {

// Position changes left before the scripted user presses Cancel; 0: never.
int g_cancelIn = 0;

}  // namespace

int BedrockScriptProgressCancel(int steps) {
    const int before = g_cancelIn;
    g_cancelIn = steps > 0 ? steps : 0;
    return before;
}

BOOL CBedrockProgress::Create(int low, int high) {
    if (low > high) std::swap(low, high);
    m_nLow = low;
    m_nHigh = high;
    m_nPos = low;
    m_nCancelled = 0;
    m_strText.Empty();
    m_bShown = TRUE;
    return TRUE;
}

void CBedrockProgress::SetText(const char* text) { m_strText = text; }

BOOL CBedrockProgress::SetPos(int position) {
    m_nPos = position < m_nLow ? m_nLow : position > m_nHigh ? m_nHigh : position;
    if (g_cancelIn > 0 && --g_cancelIn == 0) {
        m_nCancelled = 1;
        g_bedrockCancel = 1;
    }
    return m_nCancelled ? FALSE : TRUE;
}
