/*
 * Carries what the fax services share: identity texts, the dialog, parent, timeout and DDE
 * settings, and a one-call fax that runs the derived class's AddRecipient, AddDocument and Send in
 * that order. It also packs the driver, device and port texts into a global memory block, and
 * turns a document into a temporary file with a name to show. The caller owns the block and the
 * temporary file it receives.
 */
#include "faxdesk/request.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CFaxRequest, CObject)

CFaxRequest::CFaxRequest(CFaxManager* manager) : manager_(manager) {}

CFaxRequest::~CFaxRequest() = default;

const CRuntimeClass* CFaxRequest::GetBaseClass() { return RUNTIME_CLASS(CObject); }

BOOL CFaxRequest::IsAvailable() { return FALSE; }

CString CFaxRequest::GetName() const { return name_; }

CString CFaxRequest::GetDriver() const { return driver_; }

CString CFaxRequest::GetDevice() const { return device_; }

CString CFaxRequest::GetPort() const { return port_; }

BOOL CFaxRequest::TakesDocumentFile() { return FALSE; }

DWORD CFaxRequest::GetVersion() { return 0; }

BOOL CFaxRequest::SetShowDialog(BOOL show) { return showDialog_ = show ? TRUE : FALSE; }

HWND CFaxRequest::SetParentWindow(HWND parent) { return parent_ = parent; }

DWORD CFaxRequest::SetDdeInstance(DWORD instance) {
    ddeInstance_ = instance;
    // Zero leaves the request to create and release an instance itself; any other value stays the
    // caller's.
    ownsDdeInstance_ = instance == 0;
    return instance;
}

BOOL CFaxRequest::AddRecipient(const char* name, const char* number) {
    CFaxRecipient recipient;
    recipient.SetFaxNumber(number);
    recipient.SetName(name);
    return AddRecipient(recipient);
}

DWORD CFaxRequest::SetTimeout(DWORD milliseconds) { return timeout_ = milliseconds; }

int CFaxRequest::Fax(const char* name, const char* number, const char* path, const char* displayName) {
    if (!AddRecipient(name, number)) return 2;
    if (!AddDocument(path, displayName)) return 2;
    return Send();
}

HGLOBAL CFaxRequest::CreateDevNames() const {
    // 248 is 8 bytes of offsets plus three fields of 80, which puts the texts at 8, 88 and 168.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 248);
    if (!block) return nullptr;
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    if (!bytes) {
        GlobalFree(block);
        return nullptr;
    }
    const WORD offsets[4] = {8, 88, 168, 0};
    for (int i = 0; i < 4; ++i) {
        bytes[2 * i] = static_cast<BYTE>(offsets[i]);
        bytes[2 * i + 1] = static_cast<BYTE>(offsets[i] >> 8);
    }
    const CString* texts[3] = {&driver_, &device_, &port_};
    for (int i = 0; i < 3; ++i) {
        // Stopping at 79 leaves the last byte of each field at the zero the allocation gave it, so
        // a long text still ends.
        const CString cut = texts[i]->Left(79);
        std::memcpy(bytes + offsets[i], cut.GetString(), static_cast<size_t>(cut.GetLength()));
    }
    GlobalUnlock(block);
    return block;
}

// Both outputs are written together at the end, so on failure the caller's values stay as they
// were.
void CFaxRequest::PrepareTempFile(CFaxDocument& document, CString& tempPath, CString& displayName, BOOL save) {
    char folder[MAX_PATH] = {};
    char temp[MAX_PATH] = {};
    if (!GetTempPath(sizeof folder, folder) || !GetTempFileName(folder, "zel", 0, temp)) return;
    const CString path = document.GetPathName();
    if (save && (path.IsEmpty() || document.IsModified())) {
        // SaveCopy may clear the flag although the user's own file is still unsaved, so the old
        // state goes back even after a failure.
        const BOOL modified = document.IsModified();
        const BOOL saved = document.SaveCopy(temp);
        document.SetModifiedFlag(modified);
        if (!saved) {
            (void)DeleteFile(temp);  // nothing useful to report: the send has failed already
            return;
        }
    } else if (path.IsEmpty() || !CopyFile(path, temp, FALSE)) {
        // The saved file is what is faxed: the empty temp file would make a
        // blank fax, and the document's own path would be deleted with it.
        (void)DeleteFile(temp);  // as above
        return;
    }
    CString shown;
    if (!path.IsEmpty()) {
        // ReverseFind gives -1 for an absent separator, so a bare name starts at 0; in C:\a/b.wpa
        // the later separator, at 4, wins and b.wpa is shown.
        const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
        shown = path.Mid(slash + 1).Left(259);
    } else {
        shown = document.GetTitle();
        if (shown.Find('.') < 0) shown += document.GetFilterExtension();
    }
    tempPath = temp;
    displayName = shown;
}
