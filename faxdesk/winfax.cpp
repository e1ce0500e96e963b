/*
 * Drives WinFax over a DDE conversation and prepares print settings for its printer. The
 * constructor reads the WinFax version from the profile, and that version decides which controller
 * is started and which settings are touched. Initialize comes before recipients and attachments
 * are added, since it can clear both lists; Send then connects, waits for readiness, pokes the
 * queued commands and disconnects. Changes made to the printer's direct attribute and to the
 * wizard and preview registry values are remembered and undone in Terminate, which the destructor
 * also runs.
 */
#include "faxdesk/winfax.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "faxdesk/manager.h"
#include "faxdesk/print_info.h"
#include "faxdesk/winfax_commands.h"
#include "outside/bedrock/bedrock.h"
#include "win32/profile.h"
#include "win32/shell.h"
#include "win32/windows.h"

IMPLEMENT_DYNAMIC(CFaxRequestWinFax, CFaxRequest)

namespace {

const char kWizardKey[] = "Software\\Delrina\\WinFax\\7.0\\SendFax Wizard";
const char kGeneralKey[] = "Software\\Delrina\\WinFax\\7.0\\General";
constexpr int kReadyPolls = 1500;
constexpr DWORD kReadyPause = 200;
// The launch wait looks for idleness briefly and pauses on the clock between
// looks, so that a test's clock decides how long "30 s" lasts.
constexpr DWORD kIdleLook = 10;
constexpr DWORD kIdlePause = 100;

// A client only: nothing is ever served, so no transaction is answered.
HDDEDATA ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

CString WinIniText(const char* section, const char* key, const char* fallback) {
    char value[MAX_PATH] = {};
    (void)GetProfileString(section, key, fallback, value, sizeof value);  // the default when missing
    return value;
}

// Takes the key by reference and nulls it, so a second call does nothing and the next use opens it
// afresh.
void CloseKey(HKEY& key) {
    if (key) (void)RegCloseKey(key);  // a handle of ours: closing it cannot lose anything
    key = nullptr;
}

}  // namespace

CFaxRequestWinFax::CFaxRequestWinFax(CFaxManager* manager) : CFaxRequest(manager) {
    name_ = "WinFax";
    driver_ = "WINFAX.DRV";
    device_ = "WinFax";
    port_ = "FaxModem";
    if (manager_) (void)manager_->GetPrinterPort("WinFax", port_);  // not listed: the default port stays
    // Replaces the base's 1500 ms; LaunchController uses it as the limit for the controller to
    // become idle.
    timeout_ = 30000;
    // DDEML expects the conversation context to state its own size.
    context_.cb = sizeof context_;

    programFolder_ = WinIniText("WinFax", "ExePath", "c:\\winfax\\").Left(259);
    CString version = WinIniText("WinFax", "Version", "");
    if (version.IsEmpty()) version = WinIniText("DelFax", "Version", "");
    version = version.Left(259);
    // Just the first two parts count: 7.03.1 gives major 7 and minor 3. With no version at all the
    // major is 0, which IsAvailable turns down.
    const int dot = version.Find('.');
    major_ = std::atoi(dot < 0 ? version : version.Left(dot));
    if (dot >= 0) {
        const CString rest = version.Mid(dot + 1);
        const int next = rest.Find('.');
        minor_ = std::atoi(next < 0 ? rest : rest.Left(next));
    }
    const char* controller = "faxmng.exe";
    // So 7.5 and 8.0 start wfxctl32.exe, 7.4 and 9.0 start faxmng32.exe, and 6 or below keeps
    // faxmng.exe.
    if ((major_ == 7 && minor_ > 4) || major_ == 8)
        controller = "wfxctl32.exe";
    else if (major_ > 6)
        controller = "faxmng32.exe";
    controllerPath_ = programFolder_ + controller;
    commandLine_ = controllerPath_ + " -q";
}

// Inside a destructor the call reaches this class's own Terminate, so changed settings are put
// back even when the caller did not ask for it.
CFaxRequestWinFax::~CFaxRequestWinFax() { (void)Terminate(); }  // always 1

const CRuntimeClass* CFaxRequestWinFax::GetBaseClass() { return RUNTIME_CLASS(CFaxRequest); }

// Asking can change the request: if its own printer is absent but the alternative one is
// installed, the name, device and driver switch to that one. Call it before Initialize and
// SetupPrintInfo use those texts.
BOOL CFaxRequestWinFax::IsAvailable() {
    if (major_ < 4 || !manager_) return FALSE;
    if (manager_->IsPrinterInstalled(name_)) return TRUE;
    if (manager_->IsPrinterInstalled(alternativeDevice_)) {
        name_ = device_ = alternativeDevice_;
        driver_ = alternativeDriver_;
        (void)manager_->GetPrinterPort(alternativeDevice_, port_);  // not listed: the port stays
        return TRUE;
    }
    return manager_->IsPrinterInstalled("Windows 3.1 Compatible Fax Driver");
}

BOOL CFaxRequestWinFax::Initialize(DWORD) {
    // With an instance supplied through SetDdeInstance the setup below is skipped, the printer and
    // the clearing of the lists included.
    if (!ownsDdeInstance_) return TRUE;
    if (!ddeInstance_ && DdeInitialize(&ddeInstance_, ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        ddeInstance_ = 0;
        return FALSE;
    }
    ClearRecipients();
    ClearAttachments();
    // System kind 1 gets no printer work; GetPrinterInfo and SetPrinterDirect refuse it as well.
    if (BedrockGetSystemKind() != 1 && !printer_) {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
        if (OpenPrinterA(const_cast<char*>(device_.GetString()), &printer_, &defaults)) {
            // directSet_ records a change made here, so Terminate leaves a printer alone that was
            // direct already.
            if (GetPrinterInfo() && !IsPrinterDirect()) directSet_ = SetPrinterDirect(TRUE);
        } else {
            printer_ = nullptr;
        }
    }
    if (major_ < 7) (void)ReadDiallingSettings();  // always 0
    return TRUE;
}

// The order matters: clearing the direct attribute needs both the open printer and its record, the
// registry values need their keys, and the conversation must end before its DDE instance does.
// What is released is also reset, so a second call finds nothing left to undo.
BOOL CFaxRequestWinFax::Terminate() {
    if (printer_) {
        if (directSet_) {
            directSet_ = FALSE;
            (void)SetPrinterDirect(FALSE);  // nothing more to do when the spooler refuses
        }
        ClosePrinterHandle();
    }
    delete[] printerInfo_;
    printerInfo_ = nullptr;
    if (major_ > 6) (void)RestoreWizard();      // FALSE only when there was nothing to restore
    if (major_ > 7) (void)RestorePreviewFax();  // as above
    CloseKey(wizardKey_);
    CloseKey(generalKey_);
    if (ownsDdeInstance_ && ddeInstance_) {
        (void)Disconnect();  // FALSE when no conversation was open
        (void)DdeUninitialize(ddeInstance_);
        ddeInstance_ = 0;
    }
    return TRUE;
}

BOOL CFaxRequestWinFax::AddRecipient(const CFaxRecipient& recipient) {
    CString command;
    // The command is built now, so a recipient that cannot be turned into one is refused here and
    // not in the middle of Send. Versions below 7 also get the dialling rules, which Initialize
    // reads for them.
    if (!WinFaxRecipientCommand(recipient, major_ < 7 ? &rules_ : nullptr, command)) return FALSE;
    recipients_.Add(command);
    return TRUE;
}

// Nothing is queued for a document, but the base's Fax needs TRUE here to go on to Send.
BOOL CFaxRequestWinFax::AddDocument(const char*, const char*) { return TRUE; }

BOOL CFaxRequestWinFax::AddAttachment(const char* path, const char*) {
    CString command;
    if (!path || !WinFaxAttachCommand(path, command)) return FALSE;
    attachments_.Add(command);
    return TRUE;
}

void CFaxRequestWinFax::ClearRecipients() { recipients_.RemoveAll(); }

void CFaxRequestWinFax::ClearAttachments() { attachments_.RemoveAll(); }

// Gives 1 when every poke was accepted and 2 otherwise. Both lists are emptied on each path, so
// another try needs its recipients and attachments added again.
int CFaxRequestWinFax::Send() {
    if (!Connect()) {
        ClearRecipients();
        ClearAttachments();
        return 2;
    }
    BOOL sent = WaitUntilCanPrint();
    // A refused poke ends the send; what was poked before stays with WinFax.
    for (int i = 0; sent && i < recipients_.GetSize(); ++i) sent = PokeText(recipients_.GetAt(i));
    for (int i = 0; sent && i < attachments_.GetSize(); ++i) sent = PokeText(attachments_.GetAt(i));
    if (sent) sent = PokeText(showDialog_ ? showScreen_ : hideScreen_);
    (void)Disconnect();  // the conversation is over either way
    ClearRecipients();
    ClearAttachments();
    return sent ? 1 : 2;
}

DWORD CFaxRequestWinFax::GetVersion() {
    // Version 7.5 gives 0x00070005.
    return (static_cast<DWORD>(major_) << 16) | (static_cast<DWORD>(minor_) & 0xFFFF);
}

BOOL CFaxRequestWinFax::Connect() {
    // An open conversation is reused as it is, with no further launch or registry change.
    if (conversation_) return TRUE;
    service_ = DdeCreateStringHandle(ddeInstance_, serviceName_, CP_WINANSI);
    topic_ = DdeCreateStringHandle(ddeInstance_, topicName_, CP_WINANSI);
    if (service_ && topic_) {
        // A launch is tried once, and the second connect follows only if the controller became
        // idle within the timeout.
        conversation_ = DdeConnect(ddeInstance_, service_, topic_, &context_);
        // Nobody answers: WinFax is not running yet.
        if (!conversation_ && LaunchController()) conversation_ = DdeConnect(ddeInstance_, service_, topic_, &context_);
    }
    if (!conversation_) {
        // The handles go on every path that ends without a conversation.
        if (service_) (void)DdeFreeStringHandle(ddeInstance_, service_);  // ours, made just now
        if (topic_) (void)DdeFreeStringHandle(ddeInstance_, topic_);      // as above
        service_ = topic_ = nullptr;
        return FALSE;
    }
    // Done once the conversation exists, so a failed connection leaves the registry alone. The
    // values stay changed after Disconnect and go back in Terminate. The preview is left on when
    // the dialog is to be shown.
    if (major_ > 6) (void)SuppressWizard();                   // FALSE when already off or unreadable
    if (major_ > 7 && !showDialog_) (void)SuppressPreview();  // as above
    return TRUE;
}

// Can be called with nothing open, since each handle is tested and then reset; FALSE then means
// there was no conversation to close.
BOOL CFaxRequestWinFax::Disconnect() {
    BOOL closed = FALSE;
    if (conversation_) closed = DdeDisconnect(conversation_);
    conversation_ = nullptr;
    if (service_) (void)DdeFreeStringHandle(ddeInstance_, service_);  // ours, made by Connect
    if (topic_) (void)DdeFreeStringHandle(ddeInstance_, topic_);      // as above
    service_ = topic_ = nullptr;
    return closed;
}

// TRUE means the controller was started and became idle. One that starts but stays busy past the
// timeout gives FALSE and is left running.
BOOL CFaxRequestWinFax::LaunchController() {
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINIMIZED;
    PROCESS_INFORMATION started{};
    // CreateProcess takes a command line it may write to, so it gets a copy, terminator included.
    std::vector<char> command(commandLine_.GetString(), commandLine_.GetString() + commandLine_.GetLength() + 1);
    if (!CreateProcess(controllerPath_, command.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                       programFolder_, &startup, &started))
        return FALSE;
    BOOL idle = FALSE;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD waited = WaitForInputIdle(started.hProcess, kIdleLook);
        if (waited == 0) idle = TRUE;
        // WAIT_TIMEOUT is the one answer worth another look; 0 and a failed wait both end the
        // loop. The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x100 is 0x200, or 512 ms.
        if (waited != WAIT_TIMEOUT || GetTickCount() - start >= timeout_) break;
        Sleep(kIdlePause);
    }
    (void)CloseHandle(started.hProcess);  // the controller runs on by itself
    (void)CloseHandle(started.hThread);
    return idle;
}

// TRUE means WinFax accepted the text. A null result covers a refusal and a failed transaction
// alike, and Send stops on either.
BOOL CFaxRequestWinFax::PokeText(const char* text) {
    if (!conversation_ || !text) return FALSE;
    HSZ item = DdeCreateStringHandle(ddeInstance_, itemName_, CP_WINANSI);
    if (!item) return FALSE;
    std::vector<BYTE> bytes(text, text + std::strlen(text) + 1);  // with its terminator
    DWORD status = 0;
    HDDEDATA accepted = DdeClientTransaction(bytes.data(), static_cast<DWORD>(bytes.size()), conversation_, item,
                                             CF_TEXT, XTYP_POKE, ddeTimeout_, &status);
    (void)DdeFreeStringHandle(ddeInstance_, item);  // ours, made just now
    return accepted != nullptr;
}

BOOL CFaxRequestWinFax::RequestText(const char* item, CString& answer) {
    if (!conversation_ || !item) return FALSE;
    HSZ name = DdeCreateStringHandle(ddeInstance_, item, CP_WINANSI);
    if (!name) return FALSE;
    DWORD status = 0;
    HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation_, name, CF_TEXT, XTYP_REQUEST, ddeTimeout_, &status);
    (void)DdeFreeStringHandle(ddeInstance_, name);  // as PokeText
    if (!data) return FALSE;
    // Called without a buffer, DdeGetData just tells the size. The extra byte allocated below
    // stays zero.
    const DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::vector<char> bytes(size + 1, '\0');
    const DWORD copied = DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
    (void)DdeFreeDataHandle(data);  // the answer is copied
    // The data may hold bytes after its terminator or have no terminator, so the text ends at the
    // first zero or after copied bytes, whichever comes first.
    answer = CString(bytes.data(), static_cast<int>(strnlen(bytes.data(), copied)));
    return TRUE;
}

BOOL CFaxRequestWinFax::IsNotReadyToPrint() {
    CString answer;
    // A failed request counts as ready, so a WinFax that gives no answer to this item does not
    // hold up the send. Any answer other than Yes, in whatever case, means waiting.
    return RequestText(readyItem_, answer) && answer.CompareNoCase("Yes") != 0;
}

BOOL CFaxRequestWinFax::WaitUntilCanPrint() {
    // Only the last answer counts: ready (or no answer at all) passes, and
    // WinFax still not ready after all its answers fails the send.
    for (int answers = 1;; ++answers) {
        if (!IsNotReadyToPrint()) return TRUE;
        // 1500 answers with 1499 pauses of 200 ms between them make 299.8 s, about five minutes,
        // plus the time the answers take.
        if (answers >= kReadyPolls) return FALSE;
        Sleep(kReadyPause);
    }
}

void CFaxRequestWinFax::ClosePrinterHandle() {
    // Reset at once: a closed handle's value is given out again.
    if (printer_) (void)ClosePrinter(printer_);  // ours; nothing to do when the spooler refuses
    printer_ = nullptr;
}

// Fills printerInfo_ with a level 2 record followed by its texts. The first call may fail for lack
// of room, and the size it reports is then allocated for the next.
BOOL CFaxRequestWinFax::GetPrinterInfo() {
    if (BedrockGetSystemKind() == 1 || !printer_) return FALSE;
    delete[] printerInfo_;
    DWORD size = 49, needed = 0;
    printerInfo_ = new BYTE[size];
    while (!GetPrinterA(printer_, 2, printerInfo_, size, &needed)) {
        delete[] printerInfo_;
        printerInfo_ = nullptr;
        // Another round makes sense only for a short buffer whose reported need exceeds what was
        // offered; without the second test the loop could repeat at the same size.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) {
            // The handle goes along with the record, so Initialize is left with no printer and can
            // open it again on a later call.
            ClosePrinterHandle();
            return FALSE;
        }
        size = needed;
        printerInfo_ = new BYTE[size];
    }
    return TRUE;
}

BOOL CFaxRequestWinFax::SetPrinterDirect(BOOL direct) {
    if (BedrockGetSystemKind() == 1 || !printerInfo_ || !printer_) return FALSE;
    // The record fetched by GetPrinterInfo goes back whole with just the direct bit changed, so
    // the printer's other attributes are kept.
    auto* record = reinterpret_cast<PRINTER_INFO_2A*>(printerInfo_);
    if (direct)
        record->Attributes |= PRINTER_ATTRIBUTE_DIRECT;
    else
        record->Attributes &= ~PRINTER_ATTRIBUTE_DIRECT;
    return SetPrinterA(printer_, 2, printerInfo_, 0);
}

BOOL CFaxRequestWinFax::IsPrinterDirect() const {
    // FALSE also covers having no record, which is why Initialize checks GetPrinterInfo first.
    return printerInfo_ &&
           (reinterpret_cast<const PRINTER_INFO_2A*>(printerInfo_)->Attributes & PRINTER_ATTRIBUTE_DIRECT) != 0;
}

// Writes 1 only over a stored 0, so RestoreWizard can put back 0 without the old value having been
// saved. When nothing is changed, the key is closed again.
BOOL CFaxRequestWinFax::SuppressWizard() {
    if (wizardChanged_) return FALSE;
    if (!wizardKey_ && RegOpenKeyEx(HKEY_CURRENT_USER, kWizardKey, 0, KEY_ALL_ACCESS, &wizardKey_) != ERROR_SUCCESS) {
        wizardKey_ = nullptr;
        return FALSE;
    }
    if (QueryDoNotUseWizard() == 0 && WriteDoNotUseWizard(1)) {
        wizardChanged_ = TRUE;  // the key stays open until the value is restored
        return TRUE;
    }
    CloseKey(wizardKey_);
    return FALSE;
}

BOOL CFaxRequestWinFax::RestoreWizard() {
    BOOL restored = FALSE;
    if (wizardChanged_) {
        // The flag is dropped even when the write fails, so restoring is tried once.
        restored = WriteDoNotUseWizard(0);
        wizardChanged_ = FALSE;
    }
    CloseKey(wizardKey_);
    return restored;
}

// A closed key, a missing value and a value of another type all come back as kNoValue.
DWORD CFaxRequestWinFax::QueryDoNotUseWizard() const {
    DWORD value = 0, type = 0, size = sizeof value;
    if (!wizardKey_ ||
        RegQueryValueEx(wizardKey_, "DoNotUseWizard", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return kNoValue;
    return value;
}

BOOL CFaxRequestWinFax::WriteDoNotUseWizard(DWORD value) const {
    return wizardKey_ && RegSetValueEx(wizardKey_, "DoNotUseWizard", 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

// The counterpart of SuppressWizard for a text value: Y or y is replaced by N, and anything else
// is left alone.
BOOL CFaxRequestWinFax::SuppressPreview() {
    if (previewChanged_) return FALSE;
    if (!generalKey_ &&
        RegOpenKeyEx(HKEY_CURRENT_USER, kGeneralKey, 0, KEY_ALL_ACCESS, &generalKey_) != ERROR_SUCCESS) {
        generalKey_ = nullptr;
        return FALSE;
    }
    const char first = QueryPreviewFax();
    if ((first == 'Y' || first == 'y') && WritePreviewFax(FALSE)) {
        previewChanged_ = TRUE;  // as SuppressWizard
        return TRUE;
    }
    CloseKey(generalKey_);
    return FALSE;
}

BOOL CFaxRequestWinFax::RestorePreviewFax() {
    BOOL restored = FALSE;
    if (previewChanged_) {
        restored = WritePreviewFax(TRUE);
        previewChanged_ = FALSE;
    }
    CloseKey(generalKey_);
    return restored;
}

char CFaxRequestWinFax::QueryPreviewFax() const {
    // Room for one letter and its terminator. A longer text does not fit, so the query fails and
    // the 0 returned makes SuppressPreview change nothing.
    char value[2] = {};
    DWORD type = 0, size = sizeof value;
    if (!generalKey_ ||
        RegQueryValueEx(generalKey_, "PreviewFax", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return 0;
    return value[0];
}

BOOL CFaxRequestWinFax::WritePreviewFax(BOOL preview) const {
    // Both texts are one letter long, so the 2 bytes written below include the terminator.
    const char* value = preview ? "Y" : "N";
    return generalKey_ && RegSetValueEx(generalKey_, "PreviewFax", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                        2) == ERROR_SUCCESS;
}

// Each new handle is ready before the old one is released, so a step that fails leaves the
// dialog's own in place. Pieces exchanged before the failure stay, and m_bDirect is set only when
// all three succeed.
BOOL CFaxRequestWinFax::SetupPrintInfo(CPrintInfo* info) {
    if (!info || !info->m_pPD) return FALSE;
    PRINTDLGA& dialog = info->m_pPD->m_pd;
    HDC dc = CreateDCA(name_, device_, port_, nullptr);
    if (!dc) return FALSE;
    if (dialog.hDC) (void)DeleteDC(dialog.hDC);  // the dialog's blocks are the print information's own
    dialog.hDC = dc;

    // The device names sized to their texts, the request's name as driver.
    const CString* texts[3] = {&name_, &device_, &port_};
    // The 3 is for the terminators. WinFax, WinFax and FaxModem need 8 + 3 + 20 = 31 bytes, with
    // the texts at 8, 15 and 22.
    SIZE_T size = sizeof(DEVNAMES) + 3;
    for (const CString* text : texts) size += static_cast<SIZE_T>(text->GetLength());
    HGLOBAL names = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* bytes = names ? static_cast<BYTE*>(GlobalLock(names)) : nullptr;
    if (!bytes) {
        if (names) (void)GlobalFree(names);  // never handed out
        return FALSE;
    }
    DEVNAMES head{};
    head.wDriverOffset = sizeof(DEVNAMES);
    head.wDeviceOffset = static_cast<WORD>(head.wDriverOffset + name_.GetLength() + 1);
    head.wOutputOffset = static_cast<WORD>(head.wDeviceOffset + device_.GetLength() + 1);
    std::memcpy(bytes, &head, sizeof head);
    const WORD offsets[3] = {head.wDriverOffset, head.wDeviceOffset, head.wOutputOffset};
    for (int i = 0; i < 3; ++i)
        std::memcpy(bytes + offsets[i], texts[i]->GetString(), static_cast<size_t>(texts[i]->GetLength()));
    (void)GlobalUnlock(names);                                 // FALSE once unlocked, as it now is
    if (dialog.hDevNames) (void)GlobalFree(dialog.hDevNames);  // as the context above
    dialog.hDevNames = names;

    // The block stays zero apart from the device name, which is the first member of a DEVMODE.
    HGLOBAL mode = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kFaxDevModeSize);
    bytes = mode ? static_cast<BYTE*>(GlobalLock(mode)) : nullptr;
    if (!bytes) {
        if (mode) (void)GlobalFree(mode);  // never handed out
        return FALSE;
    }
    std::memcpy(bytes, name_.GetString(), static_cast<size_t>(std::min(name_.GetLength(), CCHDEVICENAME)));
    (void)GlobalUnlock(mode);                                // as above
    if (dialog.hDevMode) (void)GlobalFree(dialog.hDevMode);  // as above
    dialog.hDevMode = mode;

    // MFC then prepares the print job without showing its Print dialog, so the printer chosen here
    // is the one used.
    info->m_bDirect = TRUE;
    return TRUE;
}

int CFaxRequestWinFax::ReadDiallingSettings() {
    (void)rules_.Read(programFolder_);  // no data file: settings empty, numbers dialled as given
    // The result is the same whether or not Read found anything, so callers learn nothing from it.
    return 0;
}

// Works from what rules_ holds, which Initialize reads for major versions below 7.
BOOL CFaxRequestWinFax::TranslateNumber(CString& number) const { return rules_.TranslateNumber(number); }

void CFaxRequestWinFax::FormatNumber(int kind, const CString& country, const CString& area, CString& number) const {
    rules_.FormatNumber(kind, country, area, number);
}
