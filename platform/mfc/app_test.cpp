// The framework's document/view part through a small program: command
// routing with update handlers, documents opened, changed, saved and closed
// with the save prompt, template matching, the recent-file list, MDI
// children, the bars and the shell's command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_app.h"
#include "testkit/temp_folder.h"
#include "win32/registry.h"
#include "win32/ui_script.h"

namespace mfc_test {
namespace {

using FrameworkApp = AppTest;

CString RegistryText(const char* key, const char* value) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    // Zero filling ends a text that was stored without its terminator, as long as it is shorter
    // than the buffer.
    char buffer[512] = {};
    DWORD type = 0, size = sizeof buffer;
    LONG r = RegQueryValueEx(h, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? CString(buffer) : CString("<none>");
}

CString ClassText(const char* key) {
    char buffer[512] = {};
    LONG size = sizeof buffer;
    return RegQueryValue(HKEY_CLASSES_ROOT, key, buffer, &size) == ERROR_SUCCESS ? CString(buffer) : CString("<none>");
}

// Each handler writes its place and the command id to Log(), so the log tells who took a command.
// The same ids are sent twice, without and with a document, to show that the places in front take
// commands away from the main frame.
TEST_F(FrameworkApp, ACommandAndItsUpdateGoFromViewToDocumentToFramesToTheApplication) {
    CMainFrame* frame = app->Frame();
    struct Case {
        UINT id;
        const char* ran;  // null: refused
        bool enabled;
    };
    // Without a document the route is the main frame and the application.
    const Case without[] = {
        {ID_TEST_VIEW, "frame 40001", true}, {ID_TEST_DOC, "frame 40002", true}, {ID_TEST_CHILD, "frame 40003", true},
        {ID_TEST_APP, "app 40005", true},    {ID_TEST_NOBODY, nullptr, false},   {ID_TEST_BLOCKED, nullptr, false},
    };
    for (const Case& c : without) {
        Log().clear();
        EXPECT_EQ(frame->QueryCommandUI(c.id).m_bEnabled, c.enabled) << c.id;
        // The query may run an update handler that logs as well; the second clearing leaves only
        // what WM_COMMAND causes.
        Log().clear();
        frame->SendMessage(WM_COMMAND, c.id, 0);
        // An entry with a null text expects an empty log: no handler may have run at all.
        EXPECT_EQ(Log(), c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{}) << c.id;
    }

    // The open document puts a view, a document and a child frame ahead of the main frame. Command
    // 40001, which the frame took above, now goes to the view.
    CDocument* doc = app->OpenDocumentFile(WriteNote("a.nte", "alpha").c_str());
    ASSERT_NE(doc, nullptr);
    const Case with[] = {
        {ID_TEST_VIEW, "view 40001", true},   {ID_TEST_DOC, "doc 40002", true}, {ID_TEST_CHILD, "child 40003", true},
        {ID_TEST_FRAME, "frame 40004", true}, {ID_TEST_APP, "app 40005", true}, {ID_TEST_NOBODY, nullptr, false},
        {ID_TEST_BLOCKED, nullptr, false},  // the document would, the view's update says no
    };
    for (const Case& c : with) {
        Log().clear();
        frame->SendMessage(WM_COMMAND, c.id, 0);
        // The order in the log counts. ID_TEST_VIEW must give "update view 40001" and then "view
        // 40001", while ID_TEST_BLOCKED gives nothing, because its refusal comes before the
        // document's handler is reached.
        std::vector<std::string> want;
        if (c.id == ID_TEST_VIEW) want.push_back("update view 40001");  // the update ran before the command
        if (c.ran) want.push_back(c.ran);
        EXPECT_EQ(Log(), want) << c.id;
    }

    // The update handler's check and text; a change of the document shows.
    CCmdUI state = frame->QueryCommandUI(ID_TEST_VIEW);
    EXPECT_TRUE(state.m_bEnabled);
    EXPECT_EQ(state.m_nCheck, 0);
    EXPECT_EQ(state.m_strText, "&View command");
    doc->SetModifiedFlag();
    EXPECT_EQ(frame->QueryCommandUI(ID_TEST_VIEW).m_nCheck, 1);

    // A control's notification is not a menu command: it is not screened.
    Log().clear();
    // A nonzero lParam marks the message as coming from a control. The document's handler
    // therefore runs for the very id that was refused as a menu command above.
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_TEST_BLOCKED, 0), 1);
    EXPECT_EQ(Log(), std::vector<std::string>{"doc 40007"});
}

TEST_F(FrameworkApp, TheBarsShowTheirCommandsStateAndTheKeyIndicators) {
    CMainFrame* frame = app->Frame();
    CStatusBar& status = frame->m_wndStatusBar;
    EXPECT_EQ(status.GetDlgCtrlID(), 59393u);
    EXPECT_EQ(frame->GetMessageBar(), &status);
    ASSERT_EQ(status.GetCount(), 3);
    EXPECT_EQ(status.GetItemID(1), 59137u);
    EXPECT_EQ(status.CommandToIndex(59138), 2);
    // The keys are set first and UpdateControlBars then brings the panes up to date. The second
    // round turns both keys round, so each pane is seen filled and empty.
    win32::SetKeyState(0x14, false, true);  // caps lock on, num lock off
    win32::SetKeyState(0x90, false, false);
    frame->UpdateControlBars();
    EXPECT_EQ(status.GetPaneText(1), "CAP");
    EXPECT_EQ(status.GetPaneText(2), "");
    win32::SetKeyState(0x14, false, false);
    win32::SetKeyState(0x90, false, true);
    frame->UpdateControlBars();
    EXPECT_EQ(status.GetPaneText(1), "");
    EXPECT_EQ(status.GetPaneText(2), "NUM");
    frame->SetMessageText("Loading filters");
    EXPECT_EQ(frame->GetMessageText(), "Loading filters");

    CToolBar& bar = frame->m_wndToolBar;
    ASSERT_EQ(bar.GetCount(), 8);
    // The buttons are found by command, so the checks below do not depend on where they stand in
    // the bar.
    int view = bar.CommandToIndex(ID_TEST_VIEW);
    int nobody = bar.CommandToIndex(ID_TEST_NOBODY);
    // No document is open yet. Nobody handles ID_TEST_NOBODY, so its button is greyed, while the
    // main frame's own handler keeps the view command enabled and unchecked.
    frame->UpdateControlBars();
    EXPECT_TRUE(bar.GetButtonStyle(nobody) & TBBS_DISABLED);
    EXPECT_FALSE(bar.GetButtonStyle(view) & (TBBS_DISABLED | TBBS_CHECKED)) << "the main frame takes it";
    CDocument* doc = app->OpenDocumentFile(WriteNote("a.nte", "alpha").c_str());
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag();
    // The button follows the view's update handler now, and that one sets the check for a modified
    // document.
    frame->UpdateControlBars();
    EXPECT_FALSE(bar.GetButtonStyle(view) & TBBS_DISABLED);
    EXPECT_TRUE(bar.GetButtonStyle(view) & TBBS_CHECKED);
}

TEST_F(FrameworkApp, AToolBarLaysOutItsButtonsAndSeparatorsAndDocksBySide) {
    CMainFrame* frame = app->Frame();
    CTestToolBar& bar = frame->m_wndToolBar;
    EXPECT_EQ(bar.BitmapId(), IDB_TOOLBAR);
    CToolBar other;
    EXPECT_FALSE(other.LoadBitmap(177)) << "no such bitmap";
    // The bar has no bitmap after the failed load, so even a single button must be refused.
    UINT one = ID_FILE_NEW;
    EXPECT_FALSE(other.SetButtons(&one, 1)) << "buttons need their images";

    // Slot 3 becomes a 150-wide separator; places follow it.
    bar.SetButtonInfo(3, ID_SEPARATOR, TBBS_SEPARATOR, 150);
    UINT id = 0, style = 0;
    int image = 0;
    bar.GetButtonInfo(4, id, style, image);
    EXPECT_EQ(id, ID_TEST_VIEW);
    // Three buttons stand before the separator and use images 0 to 2. The separator uses none, so
    // slot 4 gets image 3 and not 4.
    EXPECT_EQ(image, 3) << "images go to buttons only";
    CRect r;
    bar.GetItemRect(3, &r);
    // Three buttons of 23 after a margin of 6 put the left edge at 75, and the width of 150 puts
    // the right edge at 225, where slot 4 begins.
    EXPECT_EQ(r, (CRect{6 + 3 * 23, 2, 6 + 3 * 23 + 150, 24}));
    bar.GetItemRect(4, &r);
    EXPECT_EQ(r.left, 6 + 3 * 23 + 150);
    CSize horizontal = bar.CalcFixedLayout(FALSE, TRUE);
    // Six buttons, the wide separator and one of 8 make 6 + 138 + 150 + 8 = 302 across.
    EXPECT_EQ(horizontal, (CSize{6 + 6 * 23 + 150 + 8, 26}));
    CSize vertical = bar.CalcFixedLayout(FALSE, FALSE);
    // In a column the buttons count by their height of 22, and the separators' widths become
    // heights: 2 + 132 + 150 + 8 + 2 = 294.
    EXPECT_EQ(vertical, (CSize{6 + 23, 2 + 6 * 22 + 150 + 8 + 2}));

    // Docked at a side, the bar is told its column's size; the frame refuses
    // a side it does not allow.
    bar.m_sizes.clear();
    ASSERT_TRUE(frame->DockControlBar(&bar, AFX_IDW_DOCKBAR_LEFT));
    EXPECT_EQ(bar.m_sizes, std::vector<CSize>{vertical});
    EXPECT_FALSE(bar.IsHorizontal());
    EXPECT_EQ(bar.GetBarStyle() & CBRS_ALIGN_ANY, CBRS_ALIGN_LEFT);
    // With only the top allowed the right side is refused. All sides are allowed again afterwards,
    // because the bar is docked at the top further down.
    bar.EnableDocking(CBRS_ALIGN_TOP);
    EXPECT_FALSE(frame->DockControlBar(&bar, AFX_IDW_DOCKBAR_RIGHT));
    bar.EnableDocking(CBRS_ALIGN_ANY);

    // The bar state: saved left and hidden, put back after a change.
    frame->ShowControlBar(&bar, FALSE);
    frame->SaveBarState("Control Bars");
    ASSERT_TRUE(frame->DockControlBar(&bar, AFX_IDW_DOCKBAR_TOP));
    frame->ShowControlBar(&bar, TRUE);
    frame->LoadBarState("Control Bars");
    EXPECT_EQ(bar.DockedAt(), AFX_IDW_DOCKBAR_LEFT);
    EXPECT_FALSE(bar.IsWindowVisible());
    // A damaged state (a count far too large, bars that do not exist) places nothing wrong.
    app->WriteProfileInt("Control Bars-Summary", "Bars", 1000000);
    app->WriteProfileInt("Control Bars-Bar0", "BarID", 4242);
    app->WriteProfileInt("Control Bars-Bar1", "Docking", 12345);
    frame->LoadBarState("Control Bars");
    EXPECT_EQ(bar.DockedAt(), AFX_IDW_DOCKBAR_LEFT);
}

TEST_F(FrameworkApp, OpenChangeAndCloseAsksToSaveAndDoesWhatTheAnswerSays) {
    std::string path = WriteNote("letter.nte", "first");
    CMainFrame* frame = app->Frame();
    // Opens the note, checks that it holds the text on disk, and changes it. The second use also
    // proves that the answer No wrote nothing, since it must find "first" again. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    auto open = [&] {
        auto* doc = static_cast<CNoteDoc*>(app->OpenDocumentFile(path.c_str()));
        EXPECT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_strText, "first");
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(doc->GetTitle(), "letter.nte");
        doc->m_strText = "second";
        // Assigning the text does not mark the document as changed; without this call closing
        // would ask nothing.
        doc->SetModifiedFlag();
        return doc;
    };
    // The answer must be queued before WM_CLOSE, because SendMessage returns only after the prompt
    // has been dealt with. Clearing the log makes MessageBoxes() count this closing alone. A
    // failed ASSERT in here leaves only the lambda, not the test.
    auto close = [&](const char* answer) {
        win32::ClearUiLog();
        win32::AddUiScript(answer);
        ASSERT_NE(frame->MDIGetActive(), nullptr);
        frame->MDIGetActive()->SendMessage(WM_CLOSE);
    };

    CNoteDoc* doc = open();
    close("IDCANCEL");
    ASSERT_EQ(app->GetOpenDocumentCount(), 1) << "Cancel keeps the document";
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(MessageBoxes().size(), 1u);
    // rfind with position 0 tests for a prefix: the box has to begin with the program's title and
    // the question with the full path.
    EXPECT_EQ(MessageBoxes()[0].rfind("messagebox \"Test Writer\" \"Save changes to " + path + "?\"", 0), 0u)
        << MessageBoxes()[0];
    EXPECT_NE(MessageBoxes()[0].find("type=0x33"), std::string::npos);

    close("IDNO");
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    // The child window has to go together with its document.
    EXPECT_TRUE(frame->Children().empty());
    doc = open();
    EXPECT_EQ(doc->m_strText, "second") << "open() changed it again";
    close("IDYES");
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    std::string saved = testkit::ReadFileBytes(path);
    // The file is two leading bytes, the length byte 6 and the six letters, nine bytes in all. The
    // length byte is how CArchive stores a short CString.
    EXPECT_EQ(saved, std::string("\x54\x4E\x06second", 9));
    EXPECT_FALSE(testkit::ReadFileBytes(path).empty());

    // An unchanged document closes without a question.
    ASSERT_NE(app->OpenDocumentFile(path.c_str()), nullptr);
    close("");
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(FrameworkApp, ClosingTheProgramAsksForEveryChangedDocumentAndCancelKeepsItRunning) {
    for (const char* name : {"a.nte", "b.nte", "c.nte"}) {
        CDocument* doc = app->OpenDocumentFile(WriteNote(name, name).c_str());
        ASSERT_NE(doc, nullptr);
        // Only "a.nte" and "c.nte" are changed, so two questions are expected for three documents.
        if (std::string(name) != "b.nte") doc->SetModifiedFlag();
    }
    // The answers are used in order: the first changed document gets No and the second gets
    // Cancel. The No alone must not close its document, as the count of three shows.
    win32::AddUiScript("IDNO\nIDCANCEL\n");
    app->Frame()->SendMessage(WM_CLOSE);
    ASSERT_NE(app->m_pMainWnd, nullptr) << "Cancel keeps the program";
    EXPECT_EQ(app->GetOpenDocumentCount(), 3) << "nothing closes before every document agreed";
    EXPECT_EQ(MessageBoxes().size(), 2u) << "the unchanged one is not asked about";

    win32::ClearUiLog();
    // Both changed documents are asked about again; the No given before the Cancel is not
    // remembered.
    win32::AddUiScript("IDNO\nIDNO\n");
    app->Frame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    EXPECT_EQ(MessageBoxes().size(), 2u);
    // The queue is emptied completely, and quit collects over all messages, so WM_QUIT is found
    // wherever it stands among them.
    MSG msg;
    bool quit = false;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) quit |= msg.message == WM_QUIT;
    EXPECT_TRUE(quit) << "the message loop ends";
}

TEST_F(FrameworkApp, ANewDocumentIsSavedThroughTheSaveAsPromptOrStaysWhenItIsCancelled) {
    // A null path makes a new document without a file. It gets a numbered title, and saving it has
    // to ask for a name.
    app->m_pNotes->OpenDocumentFile(nullptr);
    CMainFrame* frame = app->Frame();
    ASSERT_NE(frame->MDIGetActive(), nullptr);
    auto* doc = static_cast<CNoteDoc*>(frame->GetActiveDocument());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), "Note1");
    doc->m_strText = "new";
    doc->SetModifiedFlag();

    // Two prompts follow each other here: IDYES answers the save question, and "file cancel" then
    // dismisses the file dialog. Giving up the name must also give up the closing.
    win32::AddUiScript("IDYES\nfile cancel\n");
    frame->MDIGetActive()->SendMessage(WM_CLOSE);
    ASSERT_EQ(app->GetOpenDocumentCount(), 1) << "the cancelled save keeps it open";

    // The name has no extension on purpose; the file is looked for below as "kept.nte".
    std::string target = File("kept");
    win32::ClearUiLog();
    win32::AddUiScript("IDYES\nfile \"" + target + "\"\n");
    frame->MDIGetActive()->SendMessage(WM_CLOSE);
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    EXPECT_EQ(testkit::ReadFileBytes(target + ".nte"), std::string("\x54\x4E\x03new", 6)) << "default extension";
    // The dialog's line stands among others in the log. Without this flag the loop would pass
    // silently if no dialog had been logged.
    bool sawDialog = false;
    for (const std::string& line : win32::UiLog()) {
        if (line.rfind("filedialog save \"Save As\"", 0) != 0) continue;
        sawDialog = true;
        EXPECT_NE(line.find("filter=\"Note Files (*.nte)|*.nte|All Files (*.*)|*.*\""), std::string::npos) << line;
        EXPECT_NE(line.find("defext=\"nte\""), std::string::npos) << line;
    }
    EXPECT_TRUE(sawDialog);
}

TEST_F(FrameworkApp, AFileThatCannotBeReadGivesItsMessageAndNoDocument) {
    // Each file breaks the reading at another point: wrong leading bytes, a length of 9 with three
    // letters behind it, an end inside the two leading bytes, and leading bytes that bring the
    // out-of-memory message. The literal of "short.nte" is split before "abc" because these
    // letters are hex digits and would be read as part of the escape \x09.
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        const char* message;
    } cases[] = {
        {"schema.nte", std::string("\x11\x22\x01x", 4), "Unexpected file format."},
        {"short.nte",
         std::string("\x54\x4E\x09"
                     "abc",
                     6),
         "An unexpected error occurred while reading"},
        {"short2.nte", std::string("\x54", 1), "An unexpected error occurred while reading"},
        {"memory.nte", std::string("\x4D\x4D\x01x", 4), "Out of memory."},
        {"missing.nte", std::string(), "Cannot find this file."},
    };
    for (const Case& c : cases) {
        std::string path = File(c.name);
        // An entry without bytes writes nothing, so the path names a file that does not exist.
        if (!c.bytes.empty()) testkit::WriteFileBytes(path, c.bytes);
        win32::ClearUiLog();
        EXPECT_EQ(app->OpenDocumentFile(path.c_str()), nullptr) << c.name;
        // Exactly one box is wanted: a failure must be reported, but not a second time by a caller
        // further up.
        ASSERT_EQ(MessageBoxes().size(), 1u) << c.name;
        EXPECT_NE(MessageBoxes()[0].find(c.message), std::string::npos) << MessageBoxes()[0];
        EXPECT_EQ(app->GetOpenDocumentCount(), 0) << c.name;
        EXPECT_TRUE(app->Frame()->Children().empty()) << c.name << ": the frame went with it";
    }
}

TEST_F(FrameworkApp, AFailedSaveLeavesTheOldFileWholeAndTheDocumentChanged) {
    std::string path = WriteNote("keep.nte", "old");
    auto* doc = static_cast<CNoteDoc*>(app->OpenDocumentFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    doc->m_strText = "new";
    doc->SetModifiedFlag();
    // The folder is missing, so the save fails before anything can replace the note. The document
    // has to stay marked as changed, or closing it would lose the text without asking.
    EXPECT_FALSE(doc->OnSaveDocument(File("no-such-folder/x.nte").c_str()));
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(testkit::ReadFileBytes(path), std::string("\x54\x4E\x03old", 6));
    // The failed save did not alter the document's own path: this one still goes to "keep.nte" and
    // clears the flag.
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_EQ(testkit::ReadFileBytes(path), std::string("\x54\x4E\x03new", 6));
    EXPECT_FALSE(doc->IsModified());
    std::error_code ec;
    // Every regular file in the folder is counted. A leftover of either the failed or the good
    // save would make it more than one.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path(), ec)) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file left";
}

TEST_F(FrameworkApp, UpdateAllViewsHandsTheHintToEveryOtherView) {
    CDocument* doc = app->OpenDocumentFile(WriteNote("a.nte", "alpha").c_str());
    ASSERT_NE(doc, nullptr);
    // A second window on the same document.
    CFrameWnd* second = app->m_pNotes->CreateNewFrame(doc, nullptr);
    ASSERT_NE(second, nullptr);
    app->m_pNotes->InitialUpdateFrame(second, doc);
    ASSERT_EQ(doc->Views().size(), 2u);
    auto* first = static_cast<CTestView*>(doc->Views()[0]);
    auto* other = static_cast<CTestView*>(doc->Views()[1]);
    // Hints that came with opening the windows are dropped, so the lists hold only the two calls
    // below.
    first->m_hints.clear();
    other->m_hints.clear();
    // The view passed as sender is left out, since it already knows of its change. Hint 2
    // therefore reaches only the other view, and hint 1, sent without a sender, reaches both.
    doc->UpdateAllViews(first, 2);
    doc->UpdateAllViews(nullptr, 1);
    EXPECT_EQ(first->m_hints, std::vector<LPARAM>{1});
    EXPECT_EQ(other->m_hints, (std::vector<LPARAM>{2, 1}));
    // Closing one window leaves the document to the other, without a question.
    doc->SetModifiedFlag();
    // The question belongs to closing the last view. The document is modified, but one view
    // remains and nothing is lost yet.
    second->SendMessage(WM_CLOSE);
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_EQ(doc->Views().size(), 1u);
    EXPECT_EQ(app->GetOpenDocumentCount(), 1);
}

TEST_F(FrameworkApp, AViewsTimerTicksReachItUntilItIsKilled) {
    CDocument* doc = app->OpenDocumentFile(WriteNote("a.nte", "alpha").c_str());
    ASSERT_NE(doc, nullptr);
    auto* view = static_cast<CTestView*>(doc->Views().front());
    ASSERT_EQ(view->SetTimer(1, 1), 1u);
    // The wait ends after two ticks or five seconds, so a dead timer fails the test instead of
    // hanging it. The unsigned difference stays right even if the tick count wraps round.
    DWORD start = GetTickCount();
    while (view->m_ticks.size() < 2 && GetTickCount() - start < 5000) Pump();
    ASSERT_GE(view->m_ticks.size(), 2u);
    EXPECT_EQ(view->m_ticks[0], 1u);
    EXPECT_TRUE(view->KillTimer(1));
    // A tick already queued can still arrive after KillTimer. It is pumped out before counting,
    // and the 20 ms after that would cover many periods of a timer still running.
    Pump();
    size_t seen = view->m_ticks.size();
    Sleep(20);
    Pump();
    EXPECT_EQ(view->m_ticks.size(), seen);
}

TEST_F(FrameworkApp, TemplatesMatchByExtensionAndOpenDocumentsFirst) {
    CDocTemplate* notes = app->m_pNotes;
    CDocTemplate* sketches = app->m_pSketches;
    struct Strings {
        CDocTemplate::DocStringIndex index;
        const char* note;
        const char* sketch;
    } strings[] = {
        {CDocTemplate::windowTitle, "", ""},
        {CDocTemplate::fileNewName, "Note Document", "Sketch"},
        {CDocTemplate::filterName, "Note Files (*.nte)", "Sketch Files (*.skt)"},
        {CDocTemplate::filterExt, ".nte", ".skt"},
        {CDocTemplate::regFileTypeId, "TestWriter.Note", "TestWriter.Sketch"},
    };
    for (const Strings& s : strings) {
        CString text;
        EXPECT_TRUE(notes->GetDocString(text, s.index));
        EXPECT_EQ(text, s.note);
        EXPECT_TRUE(sketches->GetDocString(text, s.index));
        EXPECT_EQ(text, s.sketch);
    }

    // This document stays open for the table below, whose last entry must be recognised as already
    // open.
    std::string open = WriteNote("open.nte", "x");
    ASSERT_NE(app->OpenDocumentFile(open.c_str()), nullptr);
    // Letter case does not matter, only the last extension counts ("c.nte.txt" is no note), and a
    // dot in a folder name is no extension ("d.nte/e"). A foreign file is still a possible match,
    // only a weaker one.
    struct Case {
        std::string path;
        CDocTemplate::Confidence note, sketch;
    } cases[] = {
        {File("a.nte"), CDocTemplate::yesAttemptNative, CDocTemplate::yesAttemptForeign},
        {File("A.NTE"), CDocTemplate::yesAttemptNative, CDocTemplate::yesAttemptForeign},
        {File("b.skt"), CDocTemplate::yesAttemptForeign, CDocTemplate::yesAttemptNative},
        {File("c.nte.txt"), CDocTemplate::yesAttemptForeign, CDocTemplate::yesAttemptForeign},
        {File("d.nte/e"), CDocTemplate::yesAttemptForeign, CDocTemplate::yesAttemptForeign},
        {open, CDocTemplate::yesAlreadyOpen, CDocTemplate::yesAttemptForeign},
    };
    for (const Case& c : cases) {
        CDocument* match = nullptr;
        EXPECT_EQ(notes->MatchDocType(c.path.c_str(), match), c.note) << c.path;
        // This has to be checked before the next call, which gets the same variable. Only an
        // already open document may set it.
        EXPECT_EQ(match != nullptr, c.note == CDocTemplate::yesAlreadyOpen) << c.path;
        EXPECT_EQ(sketches->MatchDocType(c.path.c_str(), match), c.sketch) << c.path;
    }

    // The manager takes the best template; an open document comes back itself.
    std::string sketch = WriteNote("s.skt", "sk");
    CDocument* doc = app->OpenDocumentFile(sketch.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsKindOf(RUNTIME_CLASS(CSketchDoc)));
    EXPECT_EQ(doc->GetDocTemplate(), sketches);
    // Opening the same path again must give the same pointer and no second document: the count
    // stays at two with "open.nte".
    EXPECT_EQ(app->OpenDocumentFile(sketch.c_str()), doc);
    EXPECT_EQ(app->GetOpenDocumentCount(), 2);
    // A file of no template's extension opens with the first (foreign) one.
    CDocument* foreign = app->OpenDocumentFile(WriteNote("plain.txt", "t").c_str());
    ASSERT_NE(foreign, nullptr);
    // Both templates rate a .txt file alike, so the order in which they were added decides.
    EXPECT_EQ(foreign->GetDocTemplate(), notes);

    // Moving a document between templates; one taken off every list is hidden work.
    sketches->RemoveDocument(doc);
    notes->AddDocument(doc);
    EXPECT_EQ(doc->GetDocTemplate(), notes);
    EXPECT_EQ(sketches->Documents().size(), 0u);
    // This one is created without a frame or a view. Once removed it belongs to no template and is
    // not counted, which leaves three, and the test has to delete it itself.
    CDocument* hidden = notes->CreateNewDocument();
    ASSERT_TRUE(hidden->OnNewDocument());
    notes->RemoveDocument(hidden);
    EXPECT_EQ(hidden->GetDocTemplate(), nullptr);
    EXPECT_EQ(app->GetOpenDocumentCount(), 3);
    delete hidden;
}

TEST_F(FrameworkApp, DocumentsOpenHiddenOrVisibleInMaximisedChildren) {
    CMainFrame* frame = app->Frame();
    // FALSE creates the document with its frame and view but leaves the window hidden.
    CDocument* hidden = app->m_pNotes->OpenDocumentFile(WriteNote("h.nte", "h").c_str(), FALSE);
    ASSERT_NE(hidden, nullptr);
    CFrameWnd* hiddenFrame = hidden->Views().front()->GetParentFrame();
    EXPECT_FALSE(hiddenFrame->IsWindowVisible());
    EXPECT_EQ(frame->MDIGetActive(), nullptr) << "a hidden document is not activated";

    CDocument* a = app->OpenDocumentFile(WriteNote("a.nte", "a").c_str());
    auto* childA = static_cast<CMDIChildWnd*>(a->Views().front()->GetParentFrame());
    // The child is maximised before the next document opens, because the new window is to inherit
    // that state.
    childA->ActivateFrame(SW_SHOWMAXIMIZED);
    BOOL maximized = FALSE;
    EXPECT_EQ(frame->MDIGetActive(&maximized), childA);
    EXPECT_TRUE(maximized);
    auto* viewA = static_cast<CTestView*>(a->Views().front());
    EXPECT_TRUE(viewA->IsActive());

    // The next document's window takes the maximised place.
    CDocument* b = app->OpenDocumentFile(WriteNote("b.nte", "b").c_str());
    auto* childB = static_cast<CMDIChildWnd*>(b->Views().front()->GetParentFrame());
    EXPECT_EQ(frame->MDIGetActive(&maximized), childB);
    EXPECT_TRUE(maximized);
    EXPECT_TRUE(childB->IsZoomed());
    // Only one child holds the maximised place, so the first one loses it, and its view is
    // deactivated.
    EXPECT_FALSE(childA->IsZoomed());
    EXPECT_FALSE(viewA->IsActive());
    EXPECT_TRUE(static_cast<CTestView*>(b->Views().front())->IsActive());
    EXPECT_EQ(frame->GetActiveDocument(), b);

    // Closing the active one activates the other visible one, not the hidden one.
    childB->SendMessage(WM_CLOSE);
    EXPECT_EQ(frame->MDIGetActive(), childA);
    EXPECT_TRUE(viewA->IsActive());
    // Once when the document was opened and once now: closing the other window has to tell the
    // view that it is active again.
    EXPECT_EQ(viewA->m_nActivations, 2);
    EXPECT_EQ(app->GetOpenDocumentCount(), 2);
}

// After five files the list reads 5, 4, 3, 2, and the oldest has dropped out. Each note's text is
// its own file name, so a later check can tell which one was opened.
TEST_F(FrameworkApp, TheRecentFileListKeepsFourFilesNewestFirstInTheProfile) {
    std::vector<std::string> paths;
    for (const char* name : {"1.nte", "2.nte", "3.nte", "4.nte", "5.nte"}) {
        paths.push_back(WriteNote(name, name));
        ASSERT_NE(app->OpenDocumentFile(paths.back().c_str()), nullptr);
    }
    const char* key = "Software\\Valcrest\\Test Writer\\Recent File List";
    EXPECT_EQ(RegistryText(key, "File1"), paths[4].c_str());
    EXPECT_EQ(RegistryText(key, "File4"), paths[1].c_str());
    EXPECT_EQ(RegistryText(key, "File5"), "<none>");
    // Saving a listed file under its name in other letters moves it up, once.
    CString upper = paths[2].c_str();
    int slash = upper.ReverseFind('/');
    upper = upper.Left(slash + 1) + "3.NTE";
    app->AddToRecentFileList(upper);
    EXPECT_EQ(RegistryText(key, "File1"), upper);
    EXPECT_EQ(RegistryText(key, "File2"), paths[4].c_str());
    EXPECT_EQ(RegistryText(key, "File4"), paths[1].c_str());

    // The next start reads them back; the recent-file command opens one, and
    // one that is gone leaves the list.
    app->CloseAllDocuments(FALSE);
    delete app;
    app = new CTestApp;
    ASSERT_TRUE(app->InitInstance());
    ASSERT_NE(app->m_pRecentFileList, nullptr);
    // The list counts from 0 while the stored names count from File1.
    EXPECT_EQ((*app->m_pRecentFileList)[0], upper);
    EXPECT_EQ((*app->m_pRecentFileList)[3], paths[1].c_str());
    // The second entry is "5.nte". Opening it moves it to the front, which gives the order in the
    // next comment.
    app->Frame()->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE1 + 1, 0);
    ASSERT_EQ(app->GetOpenDocumentCount(), 1);
    EXPECT_EQ(static_cast<CNoteDoc*>(app->Frame()->GetActiveDocument())->m_strText, "5.nte");
    // Now 5, 3, 4, 2: the third is removed from the disk.
    std::filesystem::remove(paths[3]);
    // Index 2 is "4.nte", just deleted. Its entry is taken out and "2.nte" moves up from fourth to
    // third place.
    app->Frame()->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE1 + 2, 0);
    EXPECT_EQ(RegistryText(key, "File3"), paths[1].c_str()) << "the missing one left";
    EXPECT_EQ(RegistryText(key, "File4"), "<none>");
}

TEST_F(FrameworkApp, ProfileValuesRoundTripUnderTheRegistryKeyOrInTheIniFile) {
    // Nothing has been written yet, so both calls must return the default that was passed in.
    EXPECT_EQ(app->GetProfileInt("Settings", "Units", 7), 7u);
    EXPECT_EQ(app->GetProfileString("Settings", "WindowPos", "none"), "none");
    EXPECT_TRUE(app->WriteProfileInt("Settings", "Units", 3));
    EXPECT_TRUE(app->WriteProfileString("Settings", "WindowPos", "0,1,-1,-1"));
    EXPECT_EQ(app->GetProfileInt("Settings", "Units", 7), 3u);
    EXPECT_EQ(app->GetProfileString("Settings", "WindowPos"), "0,1,-1,-1");
    EXPECT_EQ(RegistryText("Software\\Valcrest\\Test Writer\\Settings", "WindowPos"), "0,1,-1,-1");
    // A null text deletes the value, so the next read falls back to its default.
    EXPECT_TRUE(app->WriteProfileString("Settings", "WindowPos", nullptr));
    EXPECT_EQ(app->GetProfileString("Settings", "WindowPos", "gone"), "gone");
    // A text where a number is wanted is not a number.
    EXPECT_TRUE(app->WriteProfileString("Settings", "Units", "12"));
    // The stored text "12" is neither converted nor returned; the default 7 comes back.
    EXPECT_EQ(app->GetProfileInt("Settings", "Units", 7), 7u);

    // With the registry key empty the same calls go to the file named by the profile name. The
    // exact bytes are compared, line ends included.
    app->m_strRegistryKey.Empty();
    app->m_strProfileName = "TESTWR.INI";
    EXPECT_TRUE(app->WriteProfileInt("Prefs", "WP Measure", 3));
    EXPECT_EQ(app->GetProfileInt("Prefs", "WP Measure", 0), 3u);
    EXPECT_EQ(testkit::ReadFileBytes(session + "/WINDOWS/TESTWR.INI"), "[Prefs]\r\nWP Measure=3\r\n");
}

// Switches may begin with "/" or "-", and quotes keep a path with spaces together. /Embedding and
// -automation only set their flags and leave the command at FileNew.
TEST_F(FrameworkApp, TheCommandLineGivesTheShellsRequest) {
    struct Case {
        const char* line;
        int command;
        const char* file;
        const char* printer;
        const char* port;
        bool embedded, automated;
    } cases[] = {
        {"", CCommandLineInfo::FileNew, "", "", "", false, false},
        {"\"C:\\my notes\\a.nte\"", CCommandLineInfo::FileOpen, "C:\\my notes\\a.nte", "", "", false, false},
        {"/p a.nte", CCommandLineInfo::FilePrint, "a.nte", "", "", false, false},
        {"/pt a.nte \"Fax Printer\" winspool FAX:", CCommandLineInfo::FilePrintTo, "a.nte", "Fax Printer",
         "FAX:", false, false},
        {"-dde", CCommandLineInfo::FileDDE, "", "", "", false, false},
        {"/Embedding", CCommandLineInfo::FileNew, "", "", "", true, false},
        {"-automation", CCommandLineInfo::FileNew, "", "", "", false, true},
    };
    for (const Case& c : cases) {
        // Parsing fills the object it is given, so each line needs a fresh one; flags and names
        // would otherwise carry over.
        CCommandLineInfo info;
        app->m_strCmdLine = c.line;
        app->ParseCommandLine(info);
        EXPECT_EQ(info.m_nShellCommand, c.command) << c.line;
        EXPECT_EQ(info.m_strFileName, c.file) << c.line;
        EXPECT_EQ(info.m_strPrinterName, c.printer) << c.line;
        EXPECT_EQ(info.m_strPortName, c.port) << c.line;
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded) << c.line;
        EXPECT_EQ(info.m_bRunAutomated, c.automated) << c.line;
    }
    // The third word after /pt is the driver. The table has no column for it, so it is checked on
    // its own here.
    CCommandLineInfo info;
    app->m_strCmdLine = "/pt a.nte \"Fax Printer\" winspool FAX:";
    app->ParseCommandLine(info);
    EXPECT_EQ(info.m_strDriverName, "winspool");
}

TEST_F(FrameworkApp, AShellPrintOpensTheFileHiddenPrintsItThroughItsViewAndClosesIt) {
    // Paths on the command line are Windows paths (a word starting with "/" is a switch).
    testkit::WriteFileBytes(session + "/p.nte", std::string("\x54\x4E\x05paper", 8));
    CCommandLineInfo info;
    app->m_strCmdLine = "/pt \"C:\\p.nte\" Printer drv LPT1:";
    app->ParseCommandLine(info);
    EXPECT_TRUE(app->ProcessShellCommand(info));
    // The single entry shows that the text was read from the file before printing, and that
    // printer, driver and port arrived in that order.
    EXPECT_EQ(Log(), std::vector<std::string>{"print paper to Printer,drv,LPT1:"});
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    // The application must not keep a pointer to the caller's object after the request is done.
    EXPECT_EQ(app->m_pCmdInfo, nullptr);

    // Started for automation: no document and no window.
    CCommandLineInfo automated;
    app->m_strCmdLine = "/Automation";
    app->ParseCommandLine(automated);
    EXPECT_TRUE(app->ProcessShellCommand(automated));
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    EXPECT_FALSE(app->Frame()->IsWindowVisible());
    // Started by the shell's DDE: the window stays hidden for the request.
    CCommandLineInfo dde;
    app->m_strCmdLine = "/dde";
    app->ParseCommandLine(dde);
    EXPECT_TRUE(app->ProcessShellCommand(dde));
    // The hiding is recorded in the show command, so a window shown with that value later stays
    // hidden.
    EXPECT_EQ(app->m_nCmdShow, static_cast<int>(SW_HIDE));
}

// Each file type needs three links: the extension names the type, the type has its description,
// and its shell keys hold the commands.
TEST_F(FrameworkApp, ShellFileTypesAreRegisteredWithTheirCommands) {
    app->RegisterShellFileTypes(TRUE);
    EXPECT_EQ(ClassText(".nte"), "TestWriter.Note");
    EXPECT_EQ(ClassText(".skt"), "TestWriter.Sketch");
    EXPECT_EQ(ClassText("TestWriter.Note"), "Test Note");
    EXPECT_EQ(ClassText("TestWriter.Note\\shell\\open\\ddeexec"), "[open(\"%1\")]");
    EXPECT_EQ(ClassText("TestWriter.Note\\shell\\printto\\ddeexec"), "[printto(\"%1\",\"%2\",\"%3\",\"%4\")]");
    CString open = ClassText("TestWriter.Note\\shell\\open\\command");
    // Only the end is compared, since the program's path in front depends on where it runs. The
    // quotes keep a file name with spaces in one piece for ParseCommandLine.
    EXPECT_EQ(open.Right(5), " \"%1\"");
    CString printTo = ClassText("TestWriter.Sketch\\shell\\printto\\command");
    // The order of file, printer, driver and port is the one that /pt is parsed in.
    EXPECT_NE(printTo.Find(" /pt \"%1\" \"%2\" \"%3\" \"%4\""), -1) << printTo.GetString();
}

}  // namespace
}  // namespace mfc_test
