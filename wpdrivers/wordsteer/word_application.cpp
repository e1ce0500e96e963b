#include "wordsteer/word_application.h"

#include <cstring>

#include "ole/factory.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/windows.h"
#include "wpcore/driver_app.h"

namespace wordsteer {

namespace {

// Word's automation windows, made by its OLE thread: either name begins the class.
BOOL CALLBACK FindAutomationWindow(HWND window, LPARAM found) {
    char name[64] = "";
    (void)GetClassName(window, name, sizeof name);  // empty for a window gone meanwhile
    if (std::strncmp(name, "OleMainThreadWndClass", 21) == 0 || std::strncmp(name, "OleObjectRpcWindow", 18) == 0) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

bool HasAutomationWindow(HWND main) {
    bool found = false;
    (void)EnumThreadWindows(GetWindowThreadProcessId(main, nullptr), FindAutomationWindow,
                            reinterpret_cast<LPARAM>(&found));  // FALSE when the callback stopped it
    return found;
}

}  // namespace

CWordApplication::CWordApplication(std::string programFolder) : m_strProgramFolder(std::move(programFolder)) {}

CWordApplication::~CWordApplication() { (void)Disconnect(); }  // always succeeds

void CWordApplication::ShowMessage(const std::string& text) {
    // Only OK: the answer says nothing.
    if (wpcore::CDriverApp* app = wpcore::GetDriverApp()) {
        (void)app->DoMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    } else {
        (void)MessageBox(nullptr, text.c_str(), "Zel Word Driver", MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    }
}

template <class Calls>
bool CWordApplication::Run(Calls&& calls) {
    if (m_pWordBasic == nullptr) return false;
    try {
        calls(*m_pWordBasic);
        return true;
    } catch (const std::exception&) {
        (void)MessageBeep(MB_OK);  // the beep is all the user hears of it
        return false;
    }
}

bool CWordApplication::WaitForStartedWord() {
    const DWORD start = GetTickCount();
    for (;;) {
        Sleep(kWordPollMs);
        m_hMainWnd = FindWindow(kWordWindowClass, nullptr);
        if (m_hMainWnd != nullptr && HasAutomationWindow(m_hMainWnd)) break;
        if (GetTickCount() - start >= kWordStartWaitMs) {
            ShowMessage("Couldn't find Word's OLE window");
            return false;
        }
    }
    // Word's automation object is served a moment after its windows appear.
    Sleep(kWordPollMs);
    return true;
}

bool CWordApplication::Connect() {
    m_hMainWnd = FindWindow(kWordWindowClass, nullptr);
    if (m_hMainWnd == nullptr) {
        std::string program;
        GetProgramPath(program);
        if (WinExec(program.c_str(), SW_SHOWMINNOACTIVE) <= 31) return false;
        if (!WaitForStartedWord()) return false;
    }
    if (m_pWordBasic != nullptr) {
        try {
            (void)m_pWordBasic->LinkTest();  // only whether it raises counts
        } catch (const std::exception&) {
            m_pWordBasic.reset();  // a Word closed since: a new object, and the template again
        }
    }
    if (m_pWordBasic != nullptr) return true;
    auto wordBasic = std::make_unique<CWordBasic>();
    COleException error(S_OK);
    if (!wordBasic->CreateDispatch("word.basic", &error)) {
        ShowMessage("Couldn't create Word-Basic OLE object");
        return false;
    }
    try {
        (void)wordBasic->AddTemplate(m_strProgramFolder + "\\" + kTemplateName);  // the add-in's index
    } catch (const std::exception&) {
        // The object is not kept: the next connect tries the template again
        // instead of taking an object without the driver's macros.
        ShowMessage("Failed to add zel_main.dot template to Word");
        return false;
    }
    m_pWordBasic = std::move(wordBasic);
    return true;
}

bool CWordApplication::Disconnect() {
    m_pWordBasic.reset();
    m_hMainWnd = nullptr;
    return true;
}

bool CWordApplication::Activate(bool show) {
    if (!Connect()) return false;
    if (show) {
        (void)ShowWindow(m_hMainWnd, IsIconic(m_hMainWnd) ? SW_RESTORE : SW_SHOW);  // answers the previous state
        (void)SetForegroundWindow(m_hMainWnd);  // fails only for a window gone meanwhile
    }
    return true;
}

bool CWordApplication::NewDocument() {
    if (!Connect()) return false;
    return Run([](CWordBasic& wb) {
        wb.NewDocument();
        (void)wb.SetDocumentValue("FilledZelDocument", "1");  // Word's own answer
    });
}

bool CWordApplication::NewDocumentFromTemplate(const std::string& path) {
    ++m_nFillsOpened;
    if (!Connect()) return false;
    return Run([&](CWordBasic& wb) {
        wb.NewFromTemplate(path);
        (void)wb.SetDocumentValue("ZelTemplateName", path);  // as NewDocument
    });
}

bool CWordApplication::NewTemplate() {
    if (!Connect()) return false;
    return Run([this](CWordBasic& wb) {
        wb.NewDocument();
        (void)wb.SetDocumentValue("ZelGenerated", "1");  // as NewDocument
        wb.CharacterFormat(1);
        // A failed insert beeps on its own; the format is still closed.
        (void)InsertText("DatabaseID=[[DatabaseID]]|ContactID=[[ContactID]]|");
        wb.CharacterFormat(0);
    });
}

bool CWordApplication::OpenDocument(const std::string& path) {
    if (!Connect()) return false;
    return Run([&](CWordBasic& wb) { wb.Open(path); });
}

bool CWordApplication::OpenTemplate(const std::string& path) {
    if (!Connect()) return false;
    return Run([&](CWordBasic& wb) {
        wb.Open(path);
        (void)wb.SetDocumentValue("ZelGenerated", "1");  // as NewDocument
    });
}

bool CWordApplication::SpareCommand() {
    if (!Connect()) return false;
    return Run([](CWordBasic& wb) { wb.Spare(); });
}

bool CWordApplication::InsertText(const std::string& text) {
    return Run([&](CWordBasic& wb) { wb.Insert(text); });
}

bool CWordApplication::InsertMergeField(const std::string& reference) { return InsertText("[[" + reference + "]]"); }

bool CWordApplication::RunMacro(const std::string& name) {
    return Run([&](CWordBasic& wb) { wb.RunMacro(name); });
}

void CWordApplication::GetProgramPath(std::string& path) {
    path.clear();
    static const char* const kKeys[] = {"Word.Document.6\\shell\\new", "Word.Document.6\\shell\\open",
                                        "Word.Document.6\\shell\\print"};
    bool opened = false;
    for (const char* key : kKeys) {
        HKEY handle = nullptr;
        if (RegOpenKey(HKEY_CLASSES_ROOT, key, &handle) != ERROR_SUCCESS) continue;
        char command[260] = "";
        LONG size = sizeof command;
        if (RegQueryValue(handle, "command", command, &size) == ERROR_SUCCESS) path = command;
        (void)RegCloseKey(handle);  // a handle just opened closes
        opened = true;
        break;
    }
    if (!opened) {
        char command[260] = "";
        (void)GetProfileString("Extensions", "doc", "", command, sizeof command);  // empty when none
        path = command;
    }
    // The arguments after the program's name go; a name in another case is
    // not recognised and the text stays as it is.
    static const std::string kProgram = "WINWORD.EXE";
    const size_t at = path.rfind(kProgram);
    if (at != std::string::npos) path.erase(at + kProgram.size());
}

}  // namespace wordsteer
