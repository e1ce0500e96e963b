// The library's export table: every ordinal's symbol, the string table, and
// the attach call that keeps the library's handle.
#include <dlfcn.h>

#include <atomic>
#include <iterator>

#include "faxdesk/exports.h"
#include "faxdesk/manager.h"
#include "faxdesk/module.h"
#include "win32/plugin_exports.h"

namespace {

// The C++ ABI has no array deleting destructors (the caller destroys each
// element and frees the array), so those ordinals are served by the
// base-object destructors, the one destructor variant not listed otherwise.
// clang-format off
const FaxOrdinal kOrdinals[] = {
    {1, "_ZN11CFaxManagerC1Ev", false},  // CFaxManager::CFaxManager
    {2, "_ZN13CFaxRecipientC1Ev", false},  // CFaxRecipient::CFaxRecipient
    {3, "_ZN11CFaxRequestC2EP11CFaxManager", false},  // CFaxRequest::CFaxRequest (base object: the class is abstract)
    {4, "_ZN19CFaxRequestExchangeC1EP11CFaxManager", false},  // CFaxRequestExchange::CFaxRequestExchange
    {5, "_ZN17CFaxRequestWinFaxC1EP11CFaxManager", false},  // CFaxRequestWinFax::CFaxRequestWinFax
    {6, "_ZN14CFaxTextHolderC1Ev", false},  // CFaxTextHolder::CFaxTextHolder
    {7, "_ZN16CFaxHelperObjectC1Ev", false},  // CFaxHelperObject::CFaxHelperObject
    {8, "_ZN11CFaxManagerD1Ev", false},  // CFaxManager::~CFaxManager
    {9, "_ZN13CFaxRecipientD1Ev", false},  // CFaxRecipient::~CFaxRecipient
    {10, "_ZN11CFaxRequestD1Ev", false},  // CFaxRequest::~CFaxRequest
    {11, "_ZN19CFaxRequestExchangeD1Ev", false},  // CFaxRequestExchange::~CFaxRequestExchange
    {12, "_ZN17CFaxRequestWinFaxD1Ev", false},  // CFaxRequestWinFax::~CFaxRequestWinFax
    {13, "_ZN14CFaxTextHolderD1Ev", false},  // CFaxTextHolder::~CFaxTextHolder
    {14, "_ZN10CFaxHelperD1Ev", false},  // CFaxHelper::~CFaxHelper
    {15, "_ZN16CFaxHelperObjectD1Ev", false},  // CFaxHelperObject::~CFaxHelperObject
    {16, "_ZN10CFaxHelperaSERKS_", false},  // CFaxHelper::operator=
    {17, "_ZTV11CFaxManager", true},  // vtable for CFaxManager
    {18, "_ZTV13CFaxRecipient", true},  // vtable for CFaxRecipient
    {19, "_ZTV11CFaxRequest", true},  // vtable for CFaxRequest
    {20, "_ZTV19CFaxRequestExchange", true},  // vtable for CFaxRequestExchange
    {21, "_ZTV17CFaxRequestWinFax", true},  // vtable for CFaxRequestWinFax
    {22, "_ZTV14CFaxTextHolder", true},  // vtable for CFaxTextHolder
    {23, "_ZTV16CFaxHelperObject", true},  // vtable for CFaxHelperObject
    {24, "_ZN11CFaxManagerD2Ev", false},  // CFaxManager::~CFaxManager (base object)
    {25, "_ZN13CFaxRecipientD2Ev", false},  // CFaxRecipient::~CFaxRecipient (base object)
    {26, "_ZN11CFaxRequestD2Ev", false},  // CFaxRequest::~CFaxRequest (base object)
    {27, "_ZN19CFaxRequestExchangeD2Ev", false},  // CFaxRequestExchange::~CFaxRequestExchange (base object)
    {28, "_ZN17CFaxRequestWinFaxD2Ev", false},  // CFaxRequestWinFax::~CFaxRequestWinFax (base object)
    {29, "_ZN14CFaxTextHolderD2Ev", false},  // CFaxTextHolder::~CFaxTextHolder (base object)
    {30, "_ZN10CFaxHelperD2Ev", false},  // CFaxHelper::~CFaxHelper (base object)
    {31, "_ZN16CFaxHelperObjectD2Ev", false},  // CFaxHelperObject::~CFaxHelperObject (base object)
    {32, "_ZN11CFaxManagerD0Ev", false},  // CFaxManager::~CFaxManager
    {33, "_ZN13CFaxRecipientD0Ev", false},  // CFaxRecipient::~CFaxRecipient
    {34, "_ZN11CFaxRequestD0Ev", false},  // CFaxRequest::~CFaxRequest
    {35, "_ZN19CFaxRequestExchangeD0Ev", false},  // CFaxRequestExchange::~CFaxRequestExchange
    {36, "_ZN17CFaxRequestWinFaxD0Ev", false},  // CFaxRequestWinFax::~CFaxRequestWinFax
    {37, "_ZN14CFaxTextHolderD0Ev", false},  // CFaxTextHolder::~CFaxTextHolder
    {38, "_ZN10CFaxHelperD1Ev", false},  // CFaxHelper::~CFaxHelper (not virtual: deleting is destroying)
    {39, "_ZN16CFaxHelperObjectD0Ev", false},  // CFaxHelperObject::~CFaxHelperObject
    {40, "_ZN19CFaxRequestExchange13AddAttachmentEPKcS1_", false},  // CFaxRequestExchange::AddAttachment
    {41, "_ZN17CFaxRequestWinFax13AddAttachmentEPKcS1_", false},  // CFaxRequestWinFax::AddAttachment
    {42, "_ZN19CFaxRequestExchange11AddDocumentEPKcS1_", false},  // CFaxRequestExchange::AddDocument
    {43, "_ZN17CFaxRequestWinFax11AddDocumentEPKcS1_", false},  // CFaxRequestWinFax::AddDocument
    {44, "_ZN11CFaxRequest12AddRecipientEPKcS1_", false},  // CFaxRequest::AddRecipient(char const*, char const*)
    {45, "_ZN19CFaxRequestExchange12AddRecipientERK13CFaxRecipient", false},  // CFaxRequestExchange::AddRecipient(CFaxRecipient const&)
    {46, "_ZN17CFaxRequestWinFax12AddRecipientERK13CFaxRecipient", false},  // CFaxRequestWinFax::AddRecipient(CFaxRecipient const&)
    {47, "_ZN19CFaxRequestExchange16ClearAttachmentsEv", false},  // CFaxRequestExchange::ClearAttachments
    {48, "_ZN17CFaxRequestWinFax16ClearAttachmentsEv", false},  // CFaxRequestWinFax::ClearAttachments
    {49, "_ZN19CFaxRequestExchange15ClearRecipientsEv", false},  // CFaxRequestExchange::ClearRecipients
    {50, "_ZN17CFaxRequestWinFax15ClearRecipientsEv", false},  // CFaxRequestWinFax::ClearRecipients
    {51, "_ZN19CFaxRequestExchange7ConnectEv", false},  // CFaxRequestExchange::Connect
    {52, "_ZN17CFaxRequestWinFax7ConnectEv", false},  // CFaxRequestWinFax::Connect
    {53, "_ZNK11CFaxRequest14CreateDevNamesEv", false},  // CFaxRequest::CreateDevNames
    {54, "_ZN11CFaxManager14DeleteRequestsEv", false},  // CFaxManager::DeleteRequests
    {55, "_ZN19CFaxRequestExchange9TerminateEv", false},  // CFaxRequestExchange::Terminate
    {56, "_ZN17CFaxRequestWinFax9TerminateEv", false},  // CFaxRequestWinFax::Terminate
    {57, "_ZN11CFaxManager17ClearPrinterListsEv", false},  // CFaxManager::ClearPrinterLists
    {58, "_ZN19CFaxRequestExchange10DisconnectEv", false},  // CFaxRequestExchange::Disconnect
    {59, "_ZN17CFaxRequestWinFax10DisconnectEv", false},  // CFaxRequestWinFax::Disconnect
    {60, "_ZN11CFaxRequest3FaxEPKcS1_S1_S1_", false},  // CFaxRequest::Fax
    {61, "_ZN19CFaxRequestExchange4SendEv", false},  // CFaxRequestExchange::Send
    {62, "_ZN17CFaxRequestWinFax4SendEv", false},  // CFaxRequestWinFax::Send
    {63, "_ZN19CFaxRequestExchange14SetupPrintInfoEP10CPrintInfo", false},  // CFaxRequestExchange::SetupPrintInfo
    {64, "_ZN17CFaxRequestWinFax14SetupPrintInfoEP10CPrintInfo", false},  // CFaxRequestWinFax::SetupPrintInfo
    {65, "_ZNK11CFaxManager11FindRequestEPKc", false},  // CFaxManager::FindRequest
    {66, "_ZNK17CFaxRequestWinFax12FormatNumberEiRK7CStringS2_RS0_", false},  // CFaxRequestWinFax::FormatNumber
    {67, "FaxGetAsyncKeyState", false},  // FaxGetAsyncKeyState
    {68, "_ZN14CFaxTextHolder7GetTextEv", false},  // CFaxTextHolder::GetText
    {69, "FaxGetCursorPos", false},  // FaxGetCursorPos
    {70, "_ZNK11CFaxManager16GetDefaultDriverEv", false},  // CFaxManager::GetDefaultDriver
    {71, "_ZN19CFaxRequestExchange17GetDefaultProfileEv", false},  // CFaxRequestExchange::GetDefaultProfile
    {72, "_ZNK11CFaxManager17GetShowSendDialogEv", false},  // CFaxManager::GetShowSendDialog
    {73, "_ZNK11CFaxRequest9GetDeviceEv", false},  // CFaxRequest::GetDevice
    {74, "_ZNK11CFaxManager10GetRequestEi", false},  // CFaxManager::GetRequest
    {75, "_ZNK11CFaxRequest9GetDriverEv", false},  // CFaxRequest::GetDriver
    {76, "_ZNK11CFaxManager14GetRequestNameEiR7CString", false},  // CFaxManager::GetRequestName
    {77, "_ZNK11CFaxRequest7GetNameEv", false},  // CFaxRequest::GetName
    {78, "FaxGetTickCount", false},  // FaxGetTickCount
    {79, "_ZNK13CFaxRecipient12GetFaxNumberEv", false},  // CFaxRecipient::GetFaxNumber
    {80, "_ZNK13CFaxRecipient16GetDisplayNumberEv", false},  // CFaxRecipient::GetDisplayNumber
    {81, "_ZNK13CFaxRecipient7GetNameEv", false},  // CFaxRecipient::GetName
    {82, "FaxGetKeyState", false},  // FaxGetKeyState
    {83, "_ZN17CFaxRequestWinFax20ReadDiallingSettingsEv", false},  // CFaxRequestWinFax::ReadDiallingSettings
    {84, "_ZNK11CFaxManager8GetCountEv", false},  // CFaxManager::GetCount
    {85, "FaxGetOSVersion", false},  // FaxGetOSVersion
    {86, "_ZNK11CFaxRequest7GetPortEv", false},  // CFaxRequest::GetPort
    {87, "_ZN11CFaxManager17EnumeratePrintersEv", false},  // CFaxManager::EnumeratePrinters
    {88, "_ZN17CFaxRequestWinFax14GetPrinterInfoEv", false},  // CFaxRequestWinFax::GetPrinterInfo
    {89, "_ZNK11CFaxManager14GetPrinterPortEPKcR7CString", false},  // CFaxManager::GetPrinterPort
    {90, "_ZNK11CFaxManager15GetRuntimeClassEv", false},  // CFaxManager::GetRuntimeClass
    {91, "_ZNK13CFaxRecipient15GetRuntimeClassEv", false},  // CFaxRecipient::GetRuntimeClass
    {92, "_ZNK11CFaxRequest15GetRuntimeClassEv", false},  // CFaxRequest::GetRuntimeClass
    {93, "_ZNK19CFaxRequestExchange15GetRuntimeClassEv", false},  // CFaxRequestExchange::GetRuntimeClass
    {94, "_ZNK17CFaxRequestWinFax15GetRuntimeClassEv", false},  // CFaxRequestWinFax::GetRuntimeClass
    {95, "FaxGetScreenSize", false},  // FaxGetScreenSize
    {96, "FaxGetSysColor", false},  // FaxGetSysColor
    {97, "FaxGetSystemMetrics", false},  // FaxGetSystemMetrics
    {98, "_ZN11CFaxRequest10GetVersionEv", false},  // CFaxRequest::GetVersion
    {99, "_ZN17CFaxRequestWinFax10GetVersionEv", false},  // CFaxRequestWinFax::GetVersion
    {100, "FaxHideCursor", false},  // FaxHideCursor
    {101, "_ZN11CFaxManager10InitializeEv", false},  // CFaxManager::Initialize
    {102, "_ZN19CFaxRequestExchange10InitializeEj", false},  // CFaxRequestExchange::Initialize
    {103, "_ZN17CFaxRequestWinFax10InitializeEj", false},  // CFaxRequestWinFax::Initialize
    {104, "_ZN11CFaxRequest11IsAvailableEv", false},  // CFaxRequest::IsAvailable
    {105, "_ZN19CFaxRequestExchange11IsAvailableEv", false},  // CFaxRequestExchange::IsAvailable
    {106, "_ZN17CFaxRequestWinFax11IsAvailableEv", false},  // CFaxRequestWinFax::IsAvailable
    {107, "_ZN11CFaxRequest17TakesDocumentFileEv", false},  // CFaxRequest::TakesDocumentFile
    {108, "_ZN19CFaxRequestExchange17TakesDocumentFileEv", false},  // CFaxRequestExchange::TakesDocumentFile
    {109, "_ZNK17CFaxRequestWinFax15IsPrinterDirectEv", false},  // CFaxRequestWinFax::IsPrinterDirect
    {110, "_ZNK11CFaxManager18IsPrinterInstalledEPKc", false},  // CFaxManager::IsPrinterInstalled
    {111, "_ZN17CFaxRequestWinFax17IsNotReadyToPrintEv", false},  // CFaxRequestWinFax::IsNotReadyToPrint
    {112, "_ZN17CFaxRequestWinFax16LaunchControllerEv", false},  // CFaxRequestWinFax::LaunchController
    {113, "_ZN11CFaxManager10LoadStringEjR7CString", false},  // CFaxManager::LoadString
    {114, "_ZN11CFaxRequest15PrepareTempFileER12CFaxDocumentR7CStringS3_i", false},  // CFaxRequest::PrepareTempFile
    {115, "_ZN17CFaxRequestWinFax8PokeTextEPKc", false},  // CFaxRequestWinFax::PokeText
    {116, "_ZNK17CFaxRequestWinFax15QueryPreviewFaxEv", false},  // CFaxRequestWinFax::QueryPreviewFax
    {117, "_ZNK17CFaxRequestWinFax19QueryDoNotUseWizardEv", false},  // CFaxRequestWinFax::QueryDoNotUseWizard
    {118, "FaxRegisterClipboardFormat", false},  // FaxRegisterClipboardFormat
    {119, "_ZN17CFaxRequestWinFax11RequestTextEPKcR7CString", false},  // CFaxRequestWinFax::RequestText
    {120, "_ZN17CFaxRequestWinFax17RestorePreviewFaxEv", false},  // CFaxRequestWinFax::RestorePreviewFax
    {121, "_ZN17CFaxRequestWinFax13RestoreWizardEv", false},  // CFaxRequestWinFax::RestoreWizard
    {122, "_ZN11CFaxRequest10SetTimeoutEj", false},  // CFaxRequest::SetTimeout
    {123, "FaxSetCursor", false},  // FaxSetCursor
    {124, "FaxSetCursorPos", false},  // FaxSetCursorPos
    {125, "_ZN11CFaxRequest14SetDdeInstanceEj", false},  // CFaxRequest::SetDdeInstance
    {126, "_ZNK11CFaxManager16SetDefaultDriverEi", false},  // CFaxManager::SetDefaultDriver
    {127, "_ZNK11CFaxManager17SetShowSendDialogEi", false},  // CFaxManager::SetShowSendDialog
    {128, "_ZN13CFaxRecipient12SetFaxNumberEPKc", false},  // CFaxRecipient::SetFaxNumber
    {129, "_ZN13CFaxRecipient16SetFaxNumberTextEPKc", false},  // CFaxRecipient::SetFaxNumberText
    {130, "_ZN13CFaxRecipient7SetNameEPKc", false},  // CFaxRecipient::SetName
    {131, "_ZN17CFaxRequestWinFax16SetPrinterDirectEi", false},  // CFaxRequestWinFax::SetPrinterDirect
    {132, "_ZN11CFaxRequest15SetParentWindowEP6HWND__", false},  // CFaxRequest::SetParentWindow
    {133, "FaxShowCursor", false},  // FaxShowCursor
    {134, "_ZN11CFaxRequest13SetShowDialogEi", false},  // CFaxRequest::SetShowDialog
    {135, "_ZN17CFaxRequestWinFax15SuppressPreviewEv", false},  // CFaxRequestWinFax::SuppressPreview
    {136, "_ZN17CFaxRequestWinFax14SuppressWizardEv", false},  // CFaxRequestWinFax::SuppressWizard
    {137, "_ZNK17CFaxRequestWinFax15TranslateNumberER7CString", false},  // CFaxRequestWinFax::TranslateNumber
    {138, "_ZN17CFaxRequestWinFax17WaitUntilCanPrintEv", false},  // CFaxRequestWinFax::WaitUntilCanPrint
    {139, "_ZNK17CFaxRequestWinFax15WritePreviewFaxEi", false},  // CFaxRequestWinFax::WritePreviewFax
    {140, "_ZNK17CFaxRequestWinFax19WriteDoNotUseWizardEj", false},  // CFaxRequestWinFax::WriteDoNotUseWizard
    {141, "_ZN11CFaxManager12GetBaseClassEv", false},  // CFaxManager::GetBaseClass
    {142, "_ZN13CFaxRecipient12GetBaseClassEv", false},  // CFaxRecipient::GetBaseClass
    {143, "_ZN11CFaxRequest12GetBaseClassEv", false},  // CFaxRequest::GetBaseClass
    {144, "_ZN19CFaxRequestExchange12GetBaseClassEv", false},  // CFaxRequestExchange::GetBaseClass
    {145, "_ZN17CFaxRequestWinFax12GetBaseClassEv", false},  // CFaxRequestWinFax::GetBaseClass
    {146, "_ZN11CFaxManager16classCFaxManagerE", true},  // CFaxManager::classCFaxManager
    {147, "_ZN13CFaxRecipient18classCFaxRecipientE", true},  // CFaxRecipient::classCFaxRecipient
    {148, "_ZN11CFaxRequest16classCFaxRequestE", true},  // CFaxRequest::classCFaxRequest
    {149, "_ZN19CFaxRequestExchange24classCFaxRequestExchangeE", true},  // CFaxRequestExchange::classCFaxRequestExchange
    {150, "_ZN17CFaxRequestWinFax22classCFaxRequestWinFaxE", true},  // CFaxRequestWinFax::classCFaxRequestWinFax
};
// clang-format on
constexpr size_t kOrdinalCount = std::size(kOrdinals);

const Win32StringEntry kStrings[] = {
    {kFaxSubjectText, "Sent from Valcrest Zel"},
};

std::atomic<HMODULE> g_loaded{nullptr};  // by LoadLibrary
std::atomic<HMODULE> g_linked{nullptr};  // given to the table of a program that links the library
Win32ExportEntry g_exports[kOrdinalCount] = {};

BOOL FaxDllMain(HINSTANCE instance, DWORD reason, LPVOID);

// The addresses are this library's own, found through the dynamic linker so
// that the table names each symbol exactly as it is exported: in the global
// scope when the program links the library, else in the library itself.
void ResolveExports() {
    bool missing = false;
    for (size_t i = 0; i < kOrdinalCount; ++i) {
        g_exports[i] = {kOrdinals[i].ordinal, nullptr,
                        reinterpret_cast<FARPROC>(dlsym(RTLD_DEFAULT, kOrdinals[i].symbol))};
        missing = missing || !g_exports[i].proc;
    }
    Dl_info self{};
    if (!missing || !dladdr(reinterpret_cast<void*>(&FaxDllMain), &self) || !self.dli_fname) return;
    void* library = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    for (size_t i = 0; i < kOrdinalCount; ++i)
        if (!g_exports[i].proc) g_exports[i].proc = reinterpret_cast<FARPROC>(dlsym(library, kOrdinals[i].symbol));
    dlclose(library);  // only the reference NOLOAD took
}

BOOL FaxDllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!g_exports[0].proc) ResolveExports();
        g_loaded = reinterpret_cast<HMODULE>(instance);
    }
    // The program may still link the library after the loaded handle goes.
    HMODULE freed = reinterpret_cast<HMODULE>(instance);
    if (reason == DLL_PROCESS_DETACH) g_loaded.compare_exchange_strong(freed, nullptr);
    return TRUE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const Win32PluginExports Win32PluginExportTable = {
    WIN32_PLUGIN_EXPORTS_VERSION, g_exports, kOrdinalCount, kStrings, std::size(kStrings), FaxDllMain};

const FaxOrdinal* FaxOrdinals(size_t* count) {
    *count = kOrdinalCount;
    return kOrdinals;
}

HMODULE FaxModuleHandle() {
    if (HMODULE loaded = g_loaded) return loaded;
    // Registered once and kept: the handle then lives as long as the program.
    if (!g_linked) g_linked = win32::RegisterStaticModule(&Win32PluginExportTable);
    return g_linked;
}
