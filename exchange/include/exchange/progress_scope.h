#pragma once
// Progress of an exchange operation: for its duration the host's own progress
// display is off (host flag 0x04), and when bedrock has no window of its own
// its progress dialogs are shown through the host instead.
#include <cstdint>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"

class CDalDatabase;
class CVaultHost;
class CDalCallback;

// Sets the progress-off bit of the database's host flags; the destructor puts
// the word back as it found it (so nested scopes unwind in order).
class CHostProgressOff {
public:
    explicit CHostProgressOff(CDalDatabase* database);
    ~CHostProgressOff();
    CHostProgressOff(const CHostProgressOff&) = delete;
    CHostProgressOff& operator=(const CHostProgressOff&) = delete;

private:
    CVaultHost* m_pHost = nullptr;
    uint32_t m_nSaved = 0;
};

// bedrock's progress dialogs shown through the host's progress operations. A
// cancel the host reports at a step sets the cancel word.
class CHostProgressAdapter : public CBedrockProgressHandler {
public:
    explicit CHostProgressAdapter(CDalCallback* host) : m_pHost(host) {}

    int Start(int low, int high) override;
    int Step(int position) override;
    int SetText(const char* text) override;
    int End() override;

private:
    CDalCallback* m_pHost;
    CString m_strText;
    int32_t m_nPosition = 0;
    int32_t m_nStarted = 0;
};

// A stack object around one exchange operation.
class CProgressScope {
public:
    explicit CProgressScope(CDalDatabase* database);
    ~CProgressScope();
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

private:
    CHostProgressOff m_off;
    CHostProgressAdapter m_adapter;
    CDalCallback* m_pHost;
    CBedrockProgressHandler* m_pPrevious = nullptr;
    BOOL m_bInstalled = FALSE;
};

// The process-wide cancel word (every run clears it when it starts).
BOOL IsCancelled();
void CancelTransfer();
void ResetCancel();
