#include "mfc/cmdtarget.h"

#include "mfc/framework_ids.h"
#include "win32/win32.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace {
int g_waitCursor = 0;

// Framework texts a program's string table does not replace.
struct FrameworkText {
    UINT id;
    const char* text;
};
constexpr FrameworkText kTexts[] = {
    {AFX_IDS_UNTITLED, "Untitled"},
    {AFX_IDS_OPENFILE, "Open"},
    {AFX_IDS_SAVEFILE, "Save As"},
    {AFX_IDS_ALLFILTER, "All Files (*.*)"},
    {AFX_IDP_FAILED_TO_OPEN_DOC, "Failed to open document."},
    {AFX_IDP_FAILED_TO_SAVE_DOC, "Failed to save document."},
    {AFX_IDP_ASK_TO_SAVE, "Save changes to %1?"},
    {AFX_IDP_FAILED_TO_CREATE_DOC, "Failed to create empty document."},
    {AFX_IDP_FAILED_MEMORY_ALLOC, "Out of memory."},
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_FAILED_INVALID_FORMAT, "Unexpected file format."},
    {AFX_IDP_FAILED_INVALID_PATH,
     "%1\nCannot find this file.\nPlease verify that the correct path and file name are given."},
    {AFX_IDP_FAILED_DISK_FULL, "Destination disk drive is full."},
    {AFX_IDP_FAILED_ACCESS_READ, "Unable to read from %1, it is opened by someone else."},
    {AFX_IDP_FAILED_ACCESS_WRITE, "Unable to write to %1, it is read-only or opened by someone else."},
    {AFX_IDP_FAILED_IO_ERROR_READ, "An unexpected error occurred while reading %1."},
    {AFX_IDP_FAILED_IO_ERROR_WRITE, "An unexpected error occurred while writing %1."},
    {ID_INDICATOR_EXT, "EXT"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
};
}  // namespace

CString AfxFrameworkText(UINT id, LPCTSTR arg) {
    CString text;
    if (!text.LoadString(id)) {
        for (const FrameworkText& t : kTexts) {
            if (t.id == id) text = t.text;
        }
    }
    if (arg) text.Replace("%1", arg);
    return text;
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY kEntries[] = {{0, 0, 0, 0, nullptr, nullptr, nullptr}};
    static const AFX_MSGMAP kMap = {nullptr, &kEntries[0]};
    return &kMap;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, CCmdUI* ui) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage != WM_COMMAND || e->nCode != code || id < e->nID || id > e->nLastID) continue;
            if (code == CN_UPDATE_COMMAND_UI) {
                if (!ui || !e->pfnUpdate) continue;
                ui->m_bContinueRouting = FALSE;
                ui->m_bHandled = TRUE;
                e->pfnUpdate(this, ui);
                // A handler that passes the update on lets the route go on.
                if (ui->m_bContinueRouting) continue;
                return TRUE;
            }
            if (e->pfnCommand) {
                if (!ui) e->pfnCommand(this, id);  // with `ui` only asked whether someone would
                return TRUE;
            }
        }
    }
    return FALSE;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
    if (message == WM_COMMAND) return nullptr;
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage == message && e->pfnMessage) return e;
        }
    }
    return nullptr;
}

void CCmdTarget::BeginWaitCursor() { ++g_waitCursor; }
void CCmdTarget::EndWaitCursor() {
    if (g_waitCursor > 0) --g_waitCursor;
}
int CCmdTarget::WaitCursorCount() { return g_waitCursor; }

void CCmdUI::Enable(BOOL on) {
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) { m_nCheck = check; }

void CCmdUI::SetText(LPCTSTR text) {
    m_strText = text;
    m_bTextSet = TRUE;
}

void CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    m_bEnableChanged = FALSE;
    m_bHandled = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this);
    if (!handled && !m_bHandled && disableIfNoHandler && !m_bEnableChanged) {
        // Nobody updates it: enabled only when someone carries it out.
        CCmdUI probe;
        probe.m_nID = m_nID;
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, &probe));
    }
}
