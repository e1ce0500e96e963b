/*
 * Works out which help file, command and context a help request leads to, and records the calls
 * that are then made. PenmarkComputeHelp has no side effects; its caller passes the result on to
 * PenmarkShowHelp, which appends it to the log.
 */
#include "penmark_app/help.h"

namespace {

constexpr DWORD kResourceHelpLow = 0x20000;
constexpr DWORD kResourceHelpHigh = 0x2FFFF;
constexpr DWORD kPropertySheetTabs = 0x3020;
constexpr DWORD kFontDialogHelp = 0x27006;
constexpr DWORD kPageSetupHelp = 0x20081;
constexpr DWORD kDocumentWindowHelp = 0x20063;
constexpr DWORD kDocumentWindowContext = 0x1000;

bool IsResourceHelp(DWORD data) { return data > kResourceHelpLow && data < kResourceHelpHigh; }

// Unsigned arithmetic: the shift drops the bits above the low word.
DWORD ShiftToHighWord(DWORD data) { return static_cast<DWORD>(static_cast<uint32_t>(data) << 16); }

bool IsPageSetupFrameControl(DWORD controlId) {
    return controlId == 1038 || controlId == 1072 || controlId == 1073 || controlId == 1075;
}

}  // namespace

PenmarkHelpCall PenmarkComputeHelp(DWORD data, UINT command, DWORD controlId) {
    if (command != PENMARK_HELP_CONTEXT) {
        return {PENMARK_HELP_FRAMEWORK, command, IsResourceHelp(data) ? ShiftToHighWord(data) : data};
    }
    if (IsResourceHelp(data)) {
        if (controlId == 1 || controlId == 2) return {PENMARK_HELP_NOTHING, command, 0};
        // A control id of 0 selects the dialog's own topic below instead of a pop-up.
        if (controlId == kPropertySheetTabs || data == kFontDialogHelp) controlId = 0;
        if (data == kPageSetupHelp && IsPageSetupFrameControl(controlId)) controlId = 0;
        // Control 1074 of 0x20081 gives 0x00810000 + 0x432 = 0x00810432. The document window's
        // fixed context takes no control id, though a nonzero one still makes the call a pop-up.
        DWORD context = data == kDocumentWindowHelp ? kDocumentWindowContext
                                                    : static_cast<DWORD>(ShiftToHighWord(data) + controlId);
        if (controlId != 0) return {PENMARK_HELP_FRAMEWORK, PENMARK_HELP_CONTEXTPOPUP, context};
        return {PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, context};
    }
    if (data == PENMARK_HOWTO_CONTEXT) return {PENMARK_HELP_HOST, PENMARK_HELP_CONTEXT, data};
    return {PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, data};
}

std::vector<PenmarkHelpRecord>& PenmarkHelpLog() {
    // Created on first use and never emptied here, so records add up while the process runs.
    static std::vector<PenmarkHelpRecord> log;
    return log;
}

BOOL PenmarkShowHelp(HWND owner, const std::string& file, UINT command, DWORD data) {
    PenmarkHelpLog().push_back({file, command, data, owner});
    return TRUE;
}
