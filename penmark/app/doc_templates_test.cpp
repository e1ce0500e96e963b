/*
 * Checks how the document templates describe themselves, how firmly each claims a file, and how
 * files are opened through a filter module. Every test first starts the application object of its
 * fixture and then works on the templates held by it or built locally. Test files are written into
 * the fixture's folder, and the filter tests also reach that folder as drive D:. Message boxes are
 * answered from a UI script and counted in the UI log, so the order of the steps within a test
 * matters.
 */
#include "penmark_app/doc_templates.h"

#include <filesystem>
#include <fstream>

#include "penmark_app/penmark_doc.h"
#include "test_penmark_app.h"
#include "testkit/binary_path.h"
#include "win32/session.h"
#include "win32/ui_script.h"

namespace {

using penmark_app_test::AppTest;

class PenmarkTemplates : public AppTest {
protected:
    // Binary mode keeps bytes such as "\r\n" as given. The temporary stream closes at the end of
    // its statement, so the file is complete before its path is returned.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(PenmarkTemplates, DocumentStrings) {
    Start();
    CPenmarkFilterDocTemplate rtf(3, "Rich Text (*.rtf)", "rtf");
    // Each table is indexed by DocStringIndex, so its rows must keep the order of that
    // enumeration.
    const char* native[] = {"",
                            "Document",
                            "Zel Word Processor Document",
                            "Zel Word Processor Document (*.wpa)",
                            ".wpa",
                            "Penmark.Document",
                            "Penmark Document"};
    const char* merge[] = {"",
                           "Template",
                           "Zel Word Processor Template",
                           "Zel Word ProcessorTemplate (*.tpl)",
                           ".tpl",
                           "Penmark.Template",
                           "Penmark Template"};
    // The description and the extension are the filter's own, with the dot added to "rtf". The
    // last two strings equal the native ones, since an import yields a native document.
    const char* filter[] = {"", "Document", "", "Rich Text (*.rtf)", ".rtf", "Penmark.Document", "Penmark Document"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        auto index = static_cast<CDocTemplate::DocStringIndex>(i);
        CString text;
        EXPECT_TRUE(app->m_pNativeTemplate->GetDocString(text, index));
        EXPECT_STREQ(text, native[i]);
        EXPECT_TRUE(app->m_pTemplateTemplate->GetDocString(text, index));
        EXPECT_STREQ(text, merge[i]);
        EXPECT_TRUE(rtf.GetDocString(text, index));
        EXPECT_STREQ(text, filter[i]);
    }
    // Only the strings of the merge template come from another resource; its resource id stays
    // that of native documents.
    EXPECT_EQ(app->m_pTemplateTemplate->GetResourceID(), IDR_PENMARK_DOCUMENT);
}

TEST_F(PenmarkTemplates, MatchConfidences) {
    Start();
    const std::string magic = "WLEZ\x05";  // "ZELW" as a little-endian value
    struct Case {
        const char* name;
        std::string bytes;
        int native, merge, text, doc;
    };
    // In the expected numbers 4 means the template's own extension in either case, 2 the native
    // magic under another extension, 1 the text filter's last resort and 0 a refusal. For "d.tpl"
    // with the magic, native gives 2 and merge 4, so the merge template wins.
    const Case cases[] = {
        {"a.wpa", magic, 4, 2, 1, 0},       {"b.WPA", magic, 4, 2, 1, 0},
        {"c.wpa", "plain", 4, 0, 1, 0},  // the extension decides; the reader judges the bytes
        {"d.tpl", magic, 2, 4, 1, 0},       {"e.Tpl", "plain", 0, 4, 1, 0},
        {"f.doc", magic, 2, 2, 1, 4},   // a native file under a foreign name
        {"g.doc", "ZELW", 0, 0, 1, 4},  // the magic's bytes in the wrong order
        {"h.xyz", "WLE", 0, 0, 1, 0},   // too short to hold the magic
        {"i.txt", "some text", 0, 0, 4, 0}, {"j.TXT", magic, 2, 2, 4, 0},
        {"noext", magic, 2, 2, 1, 0},       {"wpa", "", 0, 0, 1, 0},
    };
    // The text template still gives 1 to a name without its extension where the Word one gives 0,
    // so the pair covers both answers.
    CPenmarkFilterDocTemplate text(0, "Text (*.txt)", "txt");
    CPenmarkFilterDocTemplate doc(1, "Word (*.doc)", "doc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.name, c.bytes);
        CDocument* match = nullptr;
        EXPECT_EQ(app->m_pNativeTemplate->MatchDocType(path.c_str(), match), c.native);
        EXPECT_EQ(app->m_pTemplateTemplate->MatchDocType(path.c_str(), match), c.merge);
        EXPECT_EQ(text.MatchDocType(path.c_str(), match), c.text);
        EXPECT_EQ(doc.MatchDocType(path.c_str(), match), c.doc);
    }
    CDocument* match = nullptr;
    // No magic can be read from a file that does not exist, so the answer is 0, not the 2 of a
    // native file under a foreign name.
    EXPECT_EQ(app->m_pNativeTemplate->MatchDocType(File("missing.doc").c_str(), match), 0);
}

TEST_F(PenmarkTemplates, HiddenWorkingDocuments) {
    Start();
    ASSERT_TRUE(app->CreateHiddenDocuments());
    ASSERT_NE(app->m_pClipboardDoc, nullptr);
    ASSERT_NE(app->m_pUndoDoc, nullptr);
    EXPECT_STREQ(app->m_pClipboardDoc->GetTitle(), "Clipboard Document");
    EXPECT_STREQ(app->m_pUndoDoc->GetTitle(), "Undo Document");
    // CreateHiddenDocuments takes both documents off the template's list, which keeps them out of
    // the open document count as well.
    EXPECT_TRUE(app->m_pNativeTemplate->Documents().empty());
    EXPECT_EQ(app->GetOpenDocumentCount(), 0);
    EXPECT_EQ(CPenmarkEngine::ClipboardDocument(), app->m_pClipboardDoc);
    EXPECT_EQ(CPenmarkEngine::UndoDocument(), app->m_pUndoDoc);
    EXPECT_NE(app->m_pUndoDoc->body, nullptr);

    app->DeleteHiddenDocuments();
    // The engine keeps plain pointers to the two documents, so they must be withdrawn when the
    // documents are deleted.
    EXPECT_EQ(CPenmarkEngine::ClipboardDocument(), nullptr);
    EXPECT_EQ(CPenmarkEngine::UndoDocument(), nullptr);
}

// Filter modules beside the program: drive D: is the test's folder, and the
// program's path is moved into it.
class PenmarkFilterTemplates : public PenmarkTemplates {
protected:
    void SetUp() override {
        PenmarkTemplates::SetUp();
        win32::SetDriveFolder('D', dir.path().string());
        win32::ClearUiScript();
        win32::ClearUiLog();
        // The search for modules goes by the ".awf" extension, so the library has to be copied
        // under such a name.
        std::filesystem::copy_file(testkit::BinaryPath("penmark_test_filter.so"), dir.path() / "test.awf");
        Start();
        // InitSettings stores the real module path here, so the replacement must follow Start().
        // GetProgramFolder then gives "D:\", where the module was copied.
        app->m_strModuleFileName = "D:\\penmark.exe";
        auto* frame = new CMDIFrameWnd;
        ASSERT_TRUE(frame->LoadFrame(IDR_PENMARK_DOCUMENT));
        app->m_pMainWnd = frame;
    }
    // Documents are closed while the main frame that holds their windows still exists. The tests
    // of app are needed because TearDown also runs after a SetUp that stopped early. The drive
    // mapping is not part of the fixture object and has to be undone by hand, or it would outlast
    // the test.
    void TearDown() override {
        if (app) app->CloseAllDocuments(TRUE);
        if (app && app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        if (app) app->m_pMainWnd = nullptr;
        win32::SetDriveFolder('D', "");
        PenmarkTemplates::TearDown();
    }
    // The file, named as the program sees it.
    std::string WriteOnD(const std::string& name, const std::string& bytes) {
        Write(name, bytes);
        return "D:\\" + name;
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> boxes;
        for (const std::string& line : win32::UiLog()) {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            if (line.rfind("messagebox ", 0) == 0) boxes.push_back(line);
        }
        return boxes;
    }
};

TEST_F(PenmarkFilterTemplates, ImportingModulesGetATemplate) {
    app->LoadDocumentFilters();
    app->LoadDocumentFilters();  // once only
    ASSERT_EQ(app->m_filters.filters.size(), 1u);
    CString found;
    int filterTemplates = 0;
    // The list also holds the native and merge templates, so the cast picks out those made for
    // filter modules.
    for (CDocTemplate* t : app->m_pDocManager->Templates()) {
        auto* filter = dynamic_cast<CPenmarkFilterDocTemplate*>(t);
        if (!filter) continue;
        ++filterTemplates;
        EXPECT_EQ(filter->m_nFilterIndex, 0);
        EXPECT_TRUE(filter->GetDocString(found, CDocTemplate::filterExt));
    }
    EXPECT_EQ(filterTemplates, 1);
    EXPECT_STREQ(found, ".tfl");
}

TEST_F(PenmarkFilterTemplates, OpeningThroughAFilter) {
    app->LoadDocumentFilters();
    // Both templates use module 0 and are not added to the application; the documents they open
    // belong to the native template.
    CPenmarkFilterDocTemplate tfl(0, "Test Document", "tfl");
    CPenmarkFilterDocTemplate text(0, "Text", "txt");

    std::string good = WriteOnD("in.tfl", "text Arial 10 0 0|Hello\r\n");
    CDocument* doc = tfl.OpenDocumentFile(good.c_str(), FALSE);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->GetPathName().IsEmpty());  // its first save goes through Save As
    EXPECT_EQ(doc->GetDocTemplate(), app->m_pNativeTemplate);
    EXPECT_TRUE(Boxes().empty());

    std::string refused = WriteOnD("bad.tfl", "refuse\n");
    EXPECT_EQ(tfl.OpenDocumentFile(refused.c_str(), FALSE), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("An error occurred while interacting with the filter."), std::string::npos);
    // The document left is the one from "in.tfl".
    EXPECT_EQ(app->m_pNativeTemplate->Documents().size(), 1u);  // the failed one is closed

    // The text filter asks about a name that does not end in ".txt".
    std::string other = WriteOnD("notes.md", "text Arial 10 0 0|Hi\n");
    win32::AddUiScript("IDNO\n");
    EXPECT_EQ(text.OpenDocumentFile(other.c_str(), FALSE), nullptr);
    // The boxes add up over the whole test: one error and now one question. A refusal by the user
    // brings no error message of its own.
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_NE(Boxes()[1].find("Attempt to open as text file?"), std::string::npos);
    win32::AddUiScript("IDYES\n");
    EXPECT_NE(text.OpenDocumentFile(other.c_str(), FALSE), nullptr);
    // The third box is the question asked again; the import itself succeeds without a message.
    EXPECT_EQ(Boxes().size(), 3u);
    std::string plain = WriteOnD("plain.TXT", "text Arial 10 0 0|Hi\n");
    EXPECT_NE(text.OpenDocumentFile(plain.c_str(), FALSE), nullptr);
    // ".TXT" counts as ".txt", so no question is added.
    EXPECT_EQ(Boxes().size(), 3u);
}

}  // namespace
