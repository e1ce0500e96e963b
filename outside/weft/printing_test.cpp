// The printer list and switching, the print record with its scripted dialog,
// and a PDF job read back by poppler's pdftotext.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/weft/weft_canvas.h"
#include "testkit/temp_dir.h"
#include "win32/profile.h"
#include "win32/user.h"

namespace {

class WeftPrinting : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", (dir.path().string() + "/session").c_str(), 1);
        ASSERT_TRUE(WeftSetPrinter("PDF Printer"));
    }
    void TearDown() override {
        // These run after a test that stopped early as well, so their results are not checked:
        // Hi-Res may never have been added.
        WeftScriptPrintDialog(nullptr);
        WeftRemovePrinter("Hi-Res");
        WeftSetPrinter("PDF Printer");
        WeftSetPrinterWidths(0);
        unsetenv("COMPANION_SESSION");
    }
    // The text has the form "name,driver,port", the same form the list entries have, so tests can
    // compare the whole of it.
    static std::string Printer() {
        char text[200];
        EXPECT_TRUE(WeftGetPrinter(text, sizeof text));
        return text;
    }
};

TEST_F(WeftPrinting, TheListHoldsAPdfAndTheFaxPrinterAndSwitchesByName) {
    EXPECT_TRUE(WeftIsPrinterInstalled());
    // Only the first two entries are fixed by index, so further printers may follow them.
    ASSERT_GE(WeftCountPrinters(), 2);
    char entry[200];
    ASSERT_TRUE(WeftGetPrinterEntry(0, entry, sizeof entry));
    EXPECT_STREQ(entry, "PDF Printer,Weft PDF,FILE:");
    ASSERT_TRUE(WeftGetPrinterEntry(1, entry, sizeof entry));
    EXPECT_STREQ(entry, "Microsoft Fax,Weft Fax,FAX:");
    // Indexes start at 0, so the count itself is the first index past the end.
    EXPECT_FALSE(WeftGetPrinterEntry(WeftCountPrinters(), entry, sizeof entry));

    // The driver given here, AWFAX, differs from the listed Weft Fax, and the switch still
    // succeeds.
    EXPECT_TRUE(WeftSetPrinter("microsoft fax,AWFAX,FAX:")) << "the name decides, without regard to case";
    EXPECT_EQ(Printer(), "Microsoft Fax,Weft Fax,FAX:");
    EXPECT_EQ(WeftGetPrinterResolution(), 200);
    // A refused switch must leave the current printer as it was.
    EXPECT_FALSE(WeftSetPrinter("WinFax,x,y")) << "not installed";
    EXPECT_EQ(Printer(), "Microsoft Fax,Weft Fax,FAX:");
    // Commas separate the three fields of an entry, so a name holding one is refused. A resolution
    // of 0 is refused too.
    EXPECT_FALSE(WeftAddPrinter("a,b", "d", "p", 300, 100, 100));
    EXPECT_FALSE(WeftAddPrinter("Hi-Res", "d", "p", 0, 100, 100));
    ASSERT_TRUE(WeftAddPrinter("Hi-Res", "HRDRV", "LPT1:", 600, 2480, 3508));
    ASSERT_TRUE(WeftSetPrinter("Hi-Res"));
    EXPECT_EQ(WeftGetPrinterResolution(), 600);

    // The system's default printer changes through WIN.INI.
    EXPECT_FALSE(WeftCheckForSysPrinterChange()) << "nothing changed yet";
    // Hi-Res is current at this point. The check must both report the new default and make it the
    // current printer.
    ASSERT_TRUE(WriteProfileString("windows", "device", "PDF Printer,Weft PDF,FILE:"));
    EXPECT_TRUE(WeftCheckForSysPrinterChange());
    EXPECT_EQ(Printer(), "PDF Printer,Weft PDF,FILE:");
    // WIN.INI still names the PDF printer after this choice. A change that was already taken over
    // must not undo what was selected later.
    ASSERT_TRUE(WeftSetPrinter("Hi-Res"));
    EXPECT_FALSE(WeftCheckForSysPrinterChange()) << "taken over once only";
    // The setting did change, but no listed printer matches it, so the check answers false and
    // Hi-Res stays current.
    ASSERT_TRUE(WriteProfileString("windows", "device", "Nowhere,x,y"));
    EXPECT_FALSE(WeftCheckForSysPrinterChange()) << "a printer we do not list";
    EXPECT_EQ(Printer(), "Hi-Res,HRDRV,LPT1:");

    // The name matches without regard to case here too, and removing the current printer falls
    // back to the PDF printer.
    ASSERT_TRUE(WeftRemovePrinter("hi-res"));
    EXPECT_EQ(Printer(), "PDF Printer,Weft PDF,FILE:") << "the current printer was removed";
}

// Follows one record through defaults, three dialog answers and deliberate damage. The record
// holds the choices, and the current printer moves only when the record is applied.
TEST_F(WeftPrinting, TheRecordKeepsTheDialogsChoicesAndRefusesDamage) {
    HGLOBAL record = WeftNewPrintRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(WeftGetHandleSize(record), WEFT_PRINT_RECORD_SIZE);
    WeftRect page{};
    ASSERT_TRUE(WeftGetPrintInfo(record, WEFT_PRINT_PAGE_RECT, &page));
    // 2550 by 3300 is 8.5 by 11 inches at 300 dots per inch.
    EXPECT_EQ(page.right, 2550);
    EXPECT_EQ(page.bottom, 3300);
    // Starting from -1 shows up a call that reports success without writing a value.
    int32_t v = -1;
    ASSERT_TRUE(WeftGetPrintInfo(record, WEFT_PRINT_COPIES, &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(WeftGetPrintInfo(record, WEFT_PRINT_HAS_RANGE, &v));
    EXPECT_EQ(v, 0);
    // 6 is no information code, so the call must refuse it.
    EXPECT_FALSE(WeftGetPrintInfo(record, 6, &v));

    ASSERT_TRUE(WeftAddPrinter("Hi-Res", "HRDRV", "LPT1:", 600, 2480, 3508));
    // In order: accepted, printer, copies, first page, last page, collate. The null, the zeros and
    // the -1 in the other two answers make no choice: after keep, the copies remain 3 and there is
    // no page range.
    WeftPrintAnswer choose{true, "HI-RES", 3, 2, 5, 1};
    WeftPrintAnswer cancel{false, nullptr, 0, 0, 0, -1};
    WeftPrintAnswer keep{true, nullptr, 0, 0, 0, -1};
    // Answers queue up and each dialog call takes the next, so the three WeftPrintDialog calls on
    // this record see choose, cancel and keep in that order.
    WeftScriptPrintDialog(&choose);
    WeftScriptPrintDialog(&cancel);
    WeftScriptPrintDialog(&keep);
    ASSERT_TRUE(WeftPrintDialog(record));
    struct Want {
        int code;
        int32_t value;
    };
    for (Want w : {Want{WEFT_PRINT_COPIES, 3}, Want{WEFT_PRINT_HAS_RANGE, 1}, Want{WEFT_PRINT_FIRST_PAGE, 2},
                   Want{WEFT_PRINT_LAST_PAGE, 5}, Want{WEFT_PRINT_COLLATE, 1}}) {
        ASSERT_TRUE(WeftGetPrintInfo(record, w.code, &v));
        EXPECT_EQ(v, w.value) << w.code;
    }
    ASSERT_TRUE(WeftGetPrintInfo(record, WEFT_PRINT_PAGE_RECT, &page));
    EXPECT_EQ(page.right, 2480) << "the chosen printer's page";
    // The dialog wrote Hi-Res into the record only. WeftApplyPrintSettings is the step that
    // switches the printer.
    EXPECT_EQ(Printer(), "PDF Printer,Weft PDF,FILE:") << "choosing is not applying";
    ASSERT_TRUE(WeftApplyPrintSettings(record));
    EXPECT_EQ(Printer(), "Hi-Res,HRDRV,LPT1:");
    EXPECT_FALSE(WeftPrintDialog(record)) << "cancelled";
    ASSERT_TRUE(WeftPrintDialog(record));
    ASSERT_TRUE(WeftGetPrintInfo(record, WEFT_PRINT_HAS_RANGE, &v));
    EXPECT_EQ(v, 0) << "all pages this time";
    ASSERT_TRUE(WeftGetPrintInfo(record, WEFT_PRINT_COPIES, &v));
    EXPECT_EQ(v, 3) << "kept";

    // A record from a damaged file is no settings at all.
    const size_t offsets[] = {0, 4 + 63, 68, 72, 80, 96, 112};
    // Each round damages a fresh copy at one offset, so a refusal can be traced to that spot and
    // the good record stays intact for the next round.
    for (size_t at : offsets) {
        HGLOBAL copy = WeftDuplicateHandle(record);
        auto* p = static_cast<unsigned char*>(WeftLockHandle(copy));
        // Four 0xFF bytes make a 32-bit field read as -1.
        for (size_t i = 0; i < 4; ++i) p[at + i] = 0xFF;
        // 4 + 63 is the last byte of the 64-byte name that starts at byte 4, where the terminating
        // NUL would have to be.
        if (at == 4 + 63) p[at] = 'x';  // a device name without its end
        GlobalUnlock(copy);
        EXPECT_FALSE(WeftGetPrintInfo(copy, WEFT_PRINT_COPIES, &v)) << at;
        EXPECT_FALSE(WeftApplyPrintSettings(copy)) << at;
        // The three scripted answers are used up by now. The unscripted dialog still succeeds and
        // leaves a valid record behind, which the next line reads.
        EXPECT_TRUE(WeftPrintDialog(copy)) << "the dialog starts from the defaults";
        EXPECT_TRUE(WeftGetPrintInfo(copy, WEFT_PRINT_COPIES, &v)) << at;
        WeftDisposeHandle(copy);
    }
    // Ten bytes are shorter than a record, so the size must be checked before any field is read.
    HGLOBAL small = WeftNewHandle(10);
    EXPECT_FALSE(WeftGetPrintInfo(small, WEFT_PRINT_COPIES, &v));
    WeftDisposeHandle(small);
    WeftDisposeHandle(record);
}

// Collects what a shell command prints, or returns an empty string if the pipe cannot be opened.
// Callers add 2>&1 so that a tool's error text appears in the failure message, and put quotes
// around the path for the shell.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// Walks a job through its steps in order, and at several of them tries the call that does not fit,
// which must return an error without disturbing the job.
TEST_F(WeftPrinting, ATwoPageJobIsAPdfThatPdftotextReadsBack) {
    WeftRecordingCanvas screen;
    // Drawing goes to the page while one is open, so this canvas must stay empty. It is a local
    // object, so the former canvas has to be set again before the test ends.
    WeftCanvas* before = WeftSetCanvas(&screen);
    WeftSetPrintFile("C:\\letter.pdf");
    ASSERT_EQ(WeftOpenPrintJob("Letter to Jane", 2), 0);
    EXPECT_EQ(WeftOpenPrintJob("another", 1), WEFT_PRINT_ERROR) << "one job at a time";
    // 12 points become 12 * 300 / 72 = 50 layout units.
    WeftFontRecord font{"Liberation Serif", WeftConvertPointSize(12, 1), 0, 1};
    // The single byte E9 is an e with an acute accent in the Windows character set. pdftotext
    // writes UTF-8, so the search further down looks for C3 A9.
    const char* texts[] = {"Dear Jane,", "Caf\xe9 on page two"};
    for (const char* text : texts) {
        ASSERT_EQ(WeftStartPage(), 0);
        EXPECT_EQ(WeftStartPage(), WEFT_PRINT_ERROR) << "a page is open";
        WeftSetFont(&font);
        WeftSetColor(1);
        WeftMoveTo(300, 400);
        WeftDrawString(text);
        ASSERT_EQ(WeftEndPage(), 0);
    }
    EXPECT_EQ(WeftEndPage(), WEFT_PRINT_ERROR) << "no page open";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "session/letter.pdf")) << "not before the close";
    ASSERT_EQ(WeftClosePrintJob(), 0);
    EXPECT_EQ(WeftClosePrintJob(), WEFT_PRINT_ERROR);
    EXPECT_TRUE(screen.ops.empty()) << "the pages took the drawing";
    WeftSetCanvas(before);

    char last[MAX_PATH];
    EXPECT_GT(WeftGetLastPrintFile(last, sizeof last), 0);
    EXPECT_STREQ(last, "C:\\letter.pdf");
    std::string pdf = (dir.path() / "session/letter.pdf").string();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    std::string text = Output("pdftotext -layout '" + pdf + "' - 2>&1");
    // pdftotext ends each page with a form feed, so the first one divides page one from page two.
    size_t first = text.find("Dear Jane,"), feed = text.find('\f'), second = text.find("Caf\xc3\xa9 on page two");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, feed) << "page one";
    EXPECT_GT(second, feed) << "page two";
    std::string info = Output("pdfinfo '" + pdf + "' 2>&1");
    size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    // "Pages:" is six characters long, and stoi skips the blanks before the number.
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 2) << info;
    EXPECT_NE(info.find("Letter to Jane"), std::string::npos) << info;
    // PDF sizes count 72 points to the inch: 2550 / 300 * 72 = 612 and 3300 / 300 * 72 = 792.
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << "the printer's page: " << info;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "session"))
        EXPECT_EQ(e.path().string().find(".~"), std::string::npos) << "no temporary file left: " << e.path();
}

// Covers three ways a job can end other than by the usual steps: it fails to open, it closes with
// a page still open, or WeftExit drops it.
TEST_F(WeftPrinting, AJobThatCannotBeWrittenFailsAndLeavesNothing) {
    WeftSetPrintFile("C:\\missing\\folder\\job.pdf");
    EXPECT_EQ(WeftOpenPrintJob("x", -1), WEFT_PRINT_ERROR);
    EXPECT_EQ(WeftStartPage(), WEFT_PRINT_ERROR) << "no job";
    // The failed open used up the file name set above. Had it been kept, this job would fail in
    // the same missing folder.
    ASSERT_EQ(WeftOpenPrintJob("unique", -1), 0) << "the next job takes a temp name";
    ASSERT_EQ(WeftStartPage(), 0);
    ASSERT_EQ(WeftClosePrintJob(), 0) << "a page left open ends with the job";
    char last[MAX_PATH];
    ASSERT_GT(WeftGetLastPrintFile(last, sizeof last), 0);
    std::string name(last);
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
    EXPECT_NE(name.find("wf"), std::string::npos) << name;

    WeftSetPrintFile("C:\\abandoned.pdf");
    ASSERT_EQ(WeftOpenPrintJob("left open", 1), 0);
    ASSERT_EQ(WeftStartPage(), 0);
    // WeftExit releases the printing state, and with it the open job and its page.
    WeftExit();
    EXPECT_EQ(WeftStartPage(), WEFT_PRINT_ERROR) << "the job is gone";
    // Looks for the word anywhere in the file names, so a leftover with a prefix or another ending
    // is noticed as well.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "session"))
        EXPECT_EQ(e.path().filename().string().find("abandoned"), std::string::npos) << e.path();
}

// Measures the same text three ways: for the 300 dpi PDF printer, for a 600 dpi printer, and with
// the recording canvas's fixed metrics.
TEST_F(WeftPrinting, PrinterWidthsMeasureAtThePrintersResolution) {
    WeftRecordingCanvas screen;
    WeftCanvas* before = WeftSetCanvas(&screen);
    WeftFontRecord font{"Liberation Sans", 50, 0, 0};
    WeftSetFont(&font);
    WeftSetPrinterWidths(1);
    int32_t at300 = WeftStringWidth("mmmm");
    ASSERT_TRUE(WeftAddPrinter("Hi-Res", "HRDRV", "LPT1:", 600, 2480, 3508));
    ASSERT_TRUE(WeftSetPrinter("Hi-Res"));
    int32_t at600 = WeftStringWidth("mmmm");
    // Widths are in the printer's own dots, so they double with the resolution. The tolerance of 4
    // allows one dot of rounding for each of the four letters.
    EXPECT_NEAR(at600, 2 * at300, 4) << "Pango's widths at twice the resolution";
    // The recording canvas gives each letter half the font size, 50 / 2 = 25, so 100 here would
    // mean the printer was not asked.
    EXPECT_NE(at300, 4 * 25) << "the printer's fonts, not the screen's fixed metrics";
    WeftSetPrinterWidths(0);
    EXPECT_EQ(WeftStringWidth("mmmm"), 100) << "the screen's";
    WeftSetCanvas(before);
}

}  // namespace
