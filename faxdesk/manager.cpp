/*
 * Finds which fax services can be used on this machine and keeps one request object for each,
 * along with the printer lists they are found by and two user settings. Initialize reads the
 * printers first, since a request's IsAvailable can depend on those lists, then keeps the requests
 * that answer yes. Callers reach them by index or by exact device name, and pointers from
 * GetRequest die with DeleteRequests or the next Initialize. The default service is stored by
 * device name and looked up in the current list on each call.
 */
#include "faxdesk/manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "faxdesk/exchange.h"
#include "faxdesk/module.h"
#include "faxdesk/spooler.h"
#include "faxdesk/winfax.h"
#include "outside/bedrock/bedrock.h"
#include "win32/profile.h"

IMPLEMENT_DYNAMIC(CFaxManager, CObject)

CString FaxApplicationProfile() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileName(nullptr, path, sizeof path);
    CString name(path, static_cast<int>(length));
    // Either separator may end the directory, and with neither the -1 becomes 0 and keeps the
    // whole name: C:\APPS\ZEL.EXE gives ZEL.INI. A dot in first place is not taken for an
    // extension.
    name = name.Mid(std::max(name.ReverseFind('\\'), name.ReverseFind('/')) + 1);
    const int dot = name.ReverseFind('.');
    if (dot > 0) name = name.Left(dot);
    return name + ".INI";
}

CFaxManager::CFaxManager() = default;

CFaxManager::~CFaxManager() = default;

const CRuntimeClass* CFaxManager::GetBaseClass() { return RUNTIME_CLASS(CObject); }

int CFaxManager::GetCount() const { return requests_.GetSize(); }

BOOL CFaxManager::LoadString(UINT id, CString& text) {
    // Grown while the text fills the buffer to its last character.
    HMODULE module = FaxModuleHandle();
    std::vector<char> buffer(256);
    int length;
    // The count leaves out the terminator, so 255 from 256 bytes may be a cut text: one of 300
    // characters is read again into 512 bytes.
    while ((length = ::LoadString(module, id, buffer.data(), static_cast<int>(buffer.size()))) ==
           static_cast<int>(buffer.size()) - 1)
        buffer.resize(buffer.size() + 256);
    text = CString(buffer.data(), length > 0 ? length : 0);
    return length > 0;
}

BOOL CFaxManager::Initialize() {
    // The old requests go before the printers are read, so a failed enumeration leaves an empty
    // list.
    for (int i = 0; i < requests_.GetSize(); ++i) delete requests_.GetAt(i);
    requests_.SetSize(0);
    if (!EnumeratePrinters()) return FALSE;
    // Microsoft Fax first, when its driver is listed.
    CFaxRequest* offered[2] = {new CFaxRequestExchange(this), new CFaxRequestWinFax(this)};
    for (CFaxRequest* request : offered) {
        if (request->IsAvailable())
            requests_.Add(request);
        else
            delete request;
    }
    return TRUE;
}

int CFaxManager::DeleteRequests() {
    for (int i = 0; i < requests_.GetSize(); ++i) delete requests_.GetAt(i);
    requests_.RemoveAll();
    ClearPrinterLists();
    return 0;
}

CFaxRequest* CFaxManager::GetRequest(int index) const {
    return index >= 0 && index < requests_.GetSize() ? requests_.GetAt(index) : nullptr;
}

void CFaxManager::GetRequestName(int index, CString& name) const {
    const CFaxRequest* request = GetRequest(index);
    name = request ? request->GetDevice() : CString();
}

int CFaxManager::FindRequest(const char* device) const {
    for (int i = 0; i < requests_.GetSize(); ++i)
        if (requests_.GetAt(i)->GetDevice() == device) return i;
    return -1;
}

int CFaxManager::GetDefaultDriver() const {
    char value[256] = {};
    (void)GetPrivateProfileString(section_, defaultDriverKey_, defaultDriver_, value, sizeof value,
                                  FaxApplicationProfile());  // a missing profile answers the default
    // A stored service that is not offered now gives -1, which GetRequest turns into null.
    return FindRequest(value);
}

void CFaxManager::SetDefaultDriver(int index) const {
    CString device;
    GetRequestName(index, device);
    (void)WritePrivateProfileString(section_, defaultDriverKey_, device,
                                    FaxApplicationProfile());  // a setting lost is not worth a failure
}

BOOL CFaxManager::GetShowSendDialog() const {
    return GetPrivateProfileInt(section_, showSendDialogKey_, 1, FaxApplicationProfile()) != 0;
}

void CFaxManager::SetShowSendDialog(BOOL show) const {
    char text[16];
    std::snprintf(text, sizeof text, "%d", show);
    (void)WritePrivateProfileString(section_, showSendDialogKey_, text,
                                    FaxApplicationProfile());  // as SetDefaultDriver
}

BOOL CFaxManager::EnumeratePrinters() {
    if (BedrockGetSystemKind() == 1) {
        // The key names of [Devices]; a list answered at size - 2 was cut.
        std::vector<char> names(128);
        DWORD length;
        while ((length = GetProfileString("Devices", nullptr, "", names.data(), static_cast<DWORD>(names.size()))) ==
               names.size() - 2)
            names.resize(names.size() + 128);
        // The names are packed one after another, each with its own NUL, and an empty one ends the
        // list.
        for (const char* name = names.data(); *name && name < names.data() + length; name += std::strlen(name) + 1)
            driverNames_.Add(name);
        return TRUE;
    }
    DWORD needed = 13, returned = 0;
    std::vector<BYTE> buffer(needed);
    while (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed,
                          &returned)) {
        // Only a short buffer is worth another try, and the size asked for must have grown, or the
        // loop could run forever.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return FALSE;
        buffer.resize(needed);
    }
    for (DWORD i = 0; i < returned; ++i) {
        PRINTER_INFO_2A record;
        // Copied out rather than cast, so nothing rests on the byte buffer's alignment. The
        // record's name pointers still lead into the buffer, so they are added while it lives.
        std::memcpy(&record, buffer.data() + i * sizeof record, sizeof record);
        printerNames_.Add(record.pPrinterName);
        driverNames_.Add(record.pDriverName);
        ports_.Add(record.pPortName);
    }
    return TRUE;
}

void CFaxManager::ClearPrinterLists() {
    printerNames_.RemoveAll();
    driverNames_.RemoveAll();
    ports_.RemoveAll();
}

BOOL CFaxManager::IsPrinterInstalled(const char* driver) const {
    for (int i = 0; i < driverNames_.GetSize(); ++i)
        if (driverNames_.GetAt(i).CompareNoCase(driver) == 0) return TRUE;
    return FALSE;
}

BOOL CFaxManager::GetPrinterPort(const char* printer, CString& port) const {
    // Equal indexes mean the same printer. Under system kind 1 both lists stay empty, so no port
    // is found; on failure the caller's port is left alone.
    for (int i = 0; i < ports_.GetSize() && i < printerNames_.GetSize(); ++i)
        if (printerNames_.GetAt(i).CompareNoCase(printer) == 0) {
            port = ports_.GetAt(i);
            return TRUE;
        }
    return FALSE;
}
