#pragma once
// Progress of long operations, passed to the host, with cancel. A counted report
// forwards every step; a timed report forwards at most one step per interval.
#include <atomic>
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/vault/dal_status.h"
#include "win32/win32.h"

class CVaultHost;

class CProgressReporter {
public:
    explicit CProgressReporter(CVaultHost* host);
    ~CProgressReporter();
    CProgressReporter(const CProgressReporter&) = delete;
    CProgressReporter& operator=(const CProgressReporter&) = delete;

    // Counted report over low..high; 0 or DAL_CANCELLED.
    [[nodiscard]] int Start(int low, int high, const char* text, int value, int flag);
    // Timed report without a known total; 0, DAL_CANCELLED, or DAL_ERROR when
    // the timer cannot be started.
    [[nodiscard]] int StartTimed(int intervalMs, const char* text, int value, int flag);
    // A step; `text` (may be null) replaces the current text. 0 or DAL_CANCELLED.
    [[nodiscard]] int Step(int position, const char* text = nullptr);
    // Ends the report and hands `status` back, or DAL_CANCELLED.
    [[nodiscard]] int Finish(int status);

    // The database's host changed; later reports go to the new one.
    void SetHost(CVaultHost* host) { m_pHost = host; }
    // Without a host a step only moves the position (it never cancels).
    bool HasHost() const { return m_pHost != nullptr; }

    bool IsCounted() const { return m_nLow != 0 || m_nHigh != 0; }
    bool IsTimed() const { return m_nInterval != 0; }
    int GetPosition() const { return m_nPosition; }
    const CString& GetText() const { return m_strText; }

private:
    bool HostReachable() const;
    [[nodiscard]] int StartTimer();
    void StopTimer();
    static void StepCallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    CVaultHost* m_pHost;
    int m_nLow = 0, m_nPosition = 0, m_nHigh = 0;
    int m_nInterval = 0;
    CString m_strText;
    int m_nValue = 0;
    bool m_bPolling;
    UINT m_nTimerId = 0;  // in polling mode 1 while the timer runs
    UINT m_nResolution = 1;
    std::atomic<bool> m_bStepDue{false};  // set by the timer's callback on the timer thread
    DWORD m_dwLastDueTick = 0;
};

// The lookup cache's one-shot timer: sets the process-wide time-up flag and
// then clears the owner's timer id (the `user` word points to its
// std::atomic<UINT>) while it still holds this timer's id.
void LookupTimeUpCallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
bool IsLookupTimeUp();
void ClearLookupTimeUp();
