// The stand-in print engine drives the library in a process of its own and
// prints a week and a month page to PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

class PrintedPages : public testkit::TempDirTest {
protected:
    // The session path lies in the test's temporary folder and is set before Print starts a child,
    // so that a run shares no session state with another test.
    void SetUp() override { setenv("COMPANION_SESSION", File("session").c_str(), 1); }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }
    int Print(const std::vector<std::string>& args) {
        testkit::ChildProcess child(testkit::BinaryPath("standin_print"), args);
        return child.Wait();
    }
    // A file that is missing or cannot be opened reads as an empty string.
    // ABadRequestPrintsNothing relies on this to show that no output was written.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The search text is also the start of "/Type /Pages", the page tree's node, so a match whose
    // 12 characters spell that is left out. One tree node and one page object give two matches and
    // a count of 1.
    static int Pages(const std::string& pdf) {
        int pages = 0;
        for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
            if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
        return pages;
    }
};

TEST_F(PrintedPages, AWeekAndAMonthPrintToOnePageEach) {
    for (const char* page : {"week", "month"}) {
        std::string path = File(std::string(page) + ".pdf");
        ASSERT_EQ(Print({page, path, "1996-12-23"}), 0) << page;
        std::string pdf = Read(path);
        ASSERT_GT(pdf.size(), 1000u) << page;
        EXPECT_EQ(pdf.substr(0, 5), "%PDF-") << page;
        EXPECT_EQ(Pages(pdf), 1) << page;
        EXPECT_NE(pdf.find("LiberationSans"), std::string::npos) << page << ": the text is set in Liberation Sans";
    }
}

// Exit status 2 stands for refused arguments, here an unknown page kind and a date, and 1 for an
// output path whose folder does not exist.
TEST_F(PrintedPages, ABadRequestPrintsNothing) {
    EXPECT_EQ(Print({"year", File("a.pdf")}), 2);
    EXPECT_EQ(Print({"week", File("b.pdf"), "2100-01-01"}), 2);
    EXPECT_EQ(Print({"week", File("no such folder/c.pdf")}), 1);
    EXPECT_TRUE(Read(File("a.pdf")).empty());
    EXPECT_TRUE(Read(File("b.pdf")).empty());
}

}  // namespace
