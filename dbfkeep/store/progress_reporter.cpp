/*
 * Passes the progress of long operations to the host and turns a nonzero host answer into
 * DAL_CANCELLED. Start opens a counted report, StartTimed one whose steps go out only when the
 * interval has run down, and Finish closes either. On system kind 1 Step polls the tick count
 * itself; otherwise a periodic multimedia timer sets m_bStepDue on its own thread and Step
 * collects it. The lookup time-up flag is process-wide, and StartTimed clears it.
 */
#include "store/progress_reporter.h"

#include <atomic>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_host.h"
#include "store/status.h"

namespace {
std::atomic<bool> g_lookupTimeUp{false};
}

CProgressReporter::CProgressReporter(CVaultHost* host) : m_pHost(host), m_bPolling(BedrockGetSystemKind() == 1) {
    if (!m_bPolling) {
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
            // The resolution is raised to 1 at least and then capped at the device's maximum; when
            // the query fails, the member's initial 1 stays.
            UINT res = caps.wPeriodMin < 1 ? 1 : caps.wPeriodMin;
            m_nResolution = res > caps.wPeriodMax ? caps.wPeriodMax : res;
        }
        timeBeginPeriod(m_nResolution);
    }
}

CProgressReporter::~CProgressReporter() {
    StopTimer();
    // Must get the same value as timeBeginPeriod did; m_nResolution doesn't change after the
    // constructor.
    if (!m_bPolling) timeEndPeriod(m_nResolution);
}

bool CProgressReporter::HostReachable() const { return m_pHost && !m_pHost->ProgressOff(); }

int CProgressReporter::Start(int low, int high, const char* text, int value, int flag) {
    m_nLow = low;
    m_nHigh = high;
    m_nPosition = 0;
    // A zero interval sends Step down the counted branch. A range of 0..0 isn't counted, so its
    // steps send nothing.
    m_nInterval = 0;
    m_strText = text ? text : "";
    m_nValue = value;
    if (HostReachable() && m_pHost->StartProgress(low, high, m_strText.GetString(), value, flag, 0) != 0) {
        return DAL_CANCELLED;
    }
    return DAL_OK;
}

int CProgressReporter::StartTimed(int intervalMs, const char* text, int value, int flag) {
    m_nInterval = intervalMs;
    m_nLow = m_nHigh = m_nPosition = 0;
    m_strText = text ? text : "";
    m_nValue = value;
    if (HostReachable() && m_pHost->StartProgress(-1, -1, m_strText.GetString(), value, flag, 0) != 0) {
        return DAL_CANCELLED;
    }
    ClearLookupTimeUp();
    return StartTimer();
}

int CProgressReporter::Step(int position, const char* text) {
    if (text) m_strText = text;
    if (m_nInterval != 0 && m_nTimerId != 0) {
        if (m_bPolling) {
            // With interval 100 and a last due tick of 1000, a step at 1100 isn't due yet and one
            // at 1101 is.
            DWORD now = GetTickCount();
            // A smaller tick than the last due one means the count wrapped.
            if (now - m_dwLastDueTick > static_cast<DWORD>(m_nInterval) || now < m_dwLastDueTick) {
                m_bStepDue = true;
                m_dwLastDueTick = now;
            }
        }
        // Reading and clearing in one operation keeps a tick that arrives in between, and several
        // missed ticks become one step.
        if (m_bStepDue.exchange(false)) {
            if (HostReachable() && m_pHost->StepProgress(-1, m_strText.GetString()) != 0) {
                return DAL_CANCELLED;
            }
        }
        return DAL_OK;
    }
    if (IsCounted()) {
        if (position < m_nLow) position = m_nLow;
        if (position > m_nHigh) position = m_nHigh;
        m_nPosition = position;
        if (HostReachable() && m_pHost->StepProgress(m_nPosition, m_strText.GetString()) != 0) {
            return DAL_CANCELLED;
        }
    }
    return DAL_OK;
}

int CProgressReporter::Finish(int status) {
    // The host is asked before anything is reset, so after a refusal the report and its timer go
    // on.
    if (HostReachable() && m_pHost->EndProgress() != 0) return DAL_CANCELLED;
    StopTimer();
    m_bStepDue = false;
    m_nLow = m_nHigh = m_nPosition = 0;
    m_nInterval = 0;
    m_strText = "";
    m_nValue = 0;
    return status;
}

int CProgressReporter::StartTimer() {
    if (m_bPolling) {
        m_nTimerId = 1;
        m_dwLastDueTick = GetTickCount();
        return DAL_OK;
    }
    // A timer still running is killed first, as its id is overwritten below.
    StopTimer();
    m_bStepDue = false;  // a tick of an earlier report is not one of this one
    m_nTimerId = timeSetEvent(static_cast<UINT>(m_nInterval), m_nResolution, &StepCallback,
                              reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    if (m_nTimerId == 0) {
        DALStatus mapped = MapWin32Error(GetLastError());
        // A timer that cannot start is a failure of this report, whatever the cause.
        return mapped == DAL_OK ? DAL_ERROR : mapped;
    }
    return DAL_OK;
}

void CProgressReporter::StopTimer() {
    if (m_bPolling) {
        m_nTimerId = 0;
        m_dwLastDueTick = 0;
        return;
    }
    if (m_nTimerId != 0) {
        timeKillEvent(m_nTimerId);
        m_nTimerId = 0;
    }
}

void CProgressReporter::StepCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CProgressReporter*>(user)->m_bStepDue = true;
}

void LookupTimeUpCallback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // The flag first: once the owner sees its id cleared, nothing of this
    // callback is left to happen.
    g_lookupTimeUp = true;
    // If the owner already holds 78 when timer 77 fires late, the exchange fails and 78 stays.
    if (user) reinterpret_cast<std::atomic<UINT>*>(user)->compare_exchange_strong(id, 0);
}

bool IsLookupTimeUp() { return g_lookupTimeUp; }
void ClearLookupTimeUp() { g_lookupTimeUp = false; }
