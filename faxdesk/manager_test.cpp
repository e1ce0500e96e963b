// The fax manager: the printers it lists on each kind of system, the lookups
// over them, and the user's settings in the application's profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "faxdesk/exchange.h"
#include "faxdesk/manager.h"
#include "faxdesk/spooler.h"
#include "outside/bedrock/bedrock.h"
#include "testkit/temp_dir.h"
#include "win32/profile.h"
#include "win32/session.h"

namespace {

// Gives each test its own session directory and system kind 2, the branch of EnumeratePrinters
// that asks the spooler; a test of the other branch switches the kind itself.
class FaxManagerTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        // The call answers the kind it replaces, which is kept because the setting belongs to no
        // manager and would carry over into later tests.
        kind_ = BedrockSetSystemKind(2);
    }
    void TearDown() override {
        (void)BedrockSetSystemKind(kind_);  // the previous kind is known
        unsetenv("COMPANION_SESSION");
    }
    // The temporary stream closes at the end of the statement, so the list is complete before a
    // manager reads it. A second call replaces the earlier lines.
    void WritePrinters(const std::string& lines) { std::ofstream(win32::SessionPath("spooler/printers")) << lines; }
    int kind_ = 1;
};

TEST_F(FaxManagerTest, SpoolerPrintersFillTheThreeParallelLists) {
    // The last row ends in a carriage return as well, which must not disturb the fields before it.
    WritePrinters(
        "Microsoft Fax\tMicrosoft Fax Driver\tFAX:\t0\n"
        "WinFax\tWinFax\tFaxModem\t2\n"
        "LaserJet 4\tHP LaserJet 4\tLPT1:\t0\r\n");
    CFaxManager manager;
    ASSERT_TRUE(manager.Initialize());
    ASSERT_EQ(manager.PrinterNames().GetSize(), 3);
    ASSERT_EQ(manager.DriverNames().GetSize(), 3);
    ASSERT_EQ(manager.Ports().GetSize(), 3);
    EXPECT_STREQ(manager.PrinterNames().GetAt(2), "LaserJet 4");
    EXPECT_STREQ(manager.DriverNames().GetAt(1), "WinFax");
    EXPECT_STREQ(manager.Ports().GetAt(2), "LPT1:");

    EXPECT_TRUE(manager.IsPrinterInstalled("WINFAX"));
    EXPECT_TRUE(manager.IsPrinterInstalled("microsoft fax driver"));
    EXPECT_FALSE(manager.IsPrinterInstalled("Microsoft Fax"));  // a printer name, not a driver

    // The preset text shows whether the call wrote to port: a match replaces it, a miss must leave
    // it as it was.
    CString port = "untouched";
    EXPECT_TRUE(manager.GetPrinterPort("winfax", port));
    EXPECT_STREQ(port, "FaxModem");
    port = "untouched";
    EXPECT_FALSE(manager.GetPrinterPort("DelFax", port));
    EXPECT_STREQ(port, "untouched");

    // A second Initialize appends: every printer is listed twice.
    ASSERT_TRUE(manager.Initialize());
    // Initialize replaces the requests but not the printer lists, hence 3 + 3; DeleteRequests is
    // what empties both.
    EXPECT_EQ(manager.PrinterNames().GetSize(), 6);
    EXPECT_EQ(manager.DeleteRequests(), 0);
    EXPECT_EQ(manager.DriverNames().GetSize(), 0);
    EXPECT_EQ(manager.Ports().GetSize(), 0);
}

// The records of 200 printers cannot fit the first 13 bytes, so the call must fail once, report
// the size and succeed on the larger buffer. Checking the last driver and the first port shows
// that no record was lost or shifted.
TEST_F(FaxManagerTest, ManyPrintersOutgrowTheFirstBuffers) {
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines +=
            "Printer " + std::to_string(i) + "\tDriver " + std::to_string(i) + "\tPort" + std::to_string(i) + "\t0\n";
    WritePrinters(lines);
    CFaxManager manager;
    ASSERT_TRUE(manager.EnumeratePrinters());
    ASSERT_EQ(manager.DriverNames().GetSize(), 200);
    EXPECT_STREQ(manager.DriverNames().GetAt(199), "Driver 199");
    EXPECT_STREQ(manager.Ports().GetAt(0), "Port0");
}

TEST_F(FaxManagerTest, NoSpoolerListMeansNoPrinters) {
    CFaxManager manager;
    // An empty list is still a success: TRUE says that the enumeration worked, not that a printer
    // exists.
    ASSERT_TRUE(manager.EnumeratePrinters());
    EXPECT_EQ(manager.DriverNames().GetSize(), 0);
}

TEST_F(FaxManagerTest, SystemKindOneTakesTheDevicesOfWinIniAsDriversOnly) {
    (void)BedrockSetSystemKind(1);  // the kind set up before is restored at tear-down
    // This spooler list must have no effect under kind 1; a read of it would add a driver and fill
    // the other two lists.
    WritePrinters("Ignored\tIgnored\tLPT1:\t0\n");
    // Enough names to outgrow the 128-byte buffer several times.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(WriteProfileString("Devices", ("Fax Device " + std::to_string(i)).c_str(), "WINSPOOL,COM1:"));
    ASSERT_TRUE(WriteProfileString("Devices", "WinFax", "WINFAX,FaxModem"));
    CFaxManager manager;
    ASSERT_TRUE(manager.EnumeratePrinters());
    // 30 numbered devices and WinFax. With their NULs the names take 10 * 13 + 20 * 14 + 7 = 417
    // bytes, so the buffer grows from 128 through 256 and 384 to 512.
    ASSERT_EQ(manager.DriverNames().GetSize(), 31);
    EXPECT_STREQ(manager.DriverNames().GetAt(0), "Fax Device 0");
    EXPECT_STREQ(manager.DriverNames().GetAt(30), "WinFax");
    EXPECT_EQ(manager.PrinterNames().GetSize(), 0);
    EXPECT_EQ(manager.Ports().GetSize(), 0);
    EXPECT_TRUE(manager.IsPrinterInstalled("winfax"));
    CString port;
    EXPECT_FALSE(manager.GetPrinterPort("WinFax", port));
}

TEST_F(FaxManagerTest, IndexesOutsideTheListAnswerNothing) {
    CFaxManager manager;
    ASSERT_TRUE(manager.Initialize());
    EXPECT_EQ(manager.GetCount(), 0);
    // With no requests even index 0 is out of range, so all three take the same path: a null
    // request and a name that is cleared, not left alone.
    for (int index : {-1, 0, 1}) {
        EXPECT_EQ(manager.GetRequest(index), nullptr) << index;
        CString name = "untouched";
        manager.GetRequestName(index, name);
        EXPECT_STREQ(name, "") << index;
    }
    EXPECT_EQ(manager.FindRequest("WinFax"), -1);
    EXPECT_EQ(manager.GetDefaultDriver(), -1);
}

TEST_F(FaxManagerTest, SettingsLiveInTheApplicationsProfile) {
    // The profile is named after the running program, here the test binary, so the literal file
    // name below reaches the same settings.
    EXPECT_STREQ(FaxApplicationProfile(), "faxdesk_test.INI");
    CFaxManager manager;
    EXPECT_TRUE(manager.GetShowSendDialog());  // default 1
    manager.SetShowSendDialog(FALSE);
    EXPECT_FALSE(manager.GetShowSendDialog());
    // The default of 7 tells a stored 0 from a missing key.
    EXPECT_EQ(GetPrivateProfileInt("Fax", "Show Send Dialog", 7, "faxdesk_test.INI"), 0u);
    manager.SetShowSendDialog(TRUE);
    EXPECT_TRUE(manager.GetShowSendDialog());

    // No request at index 3: the default driver becomes empty, not a crash.
    ASSERT_TRUE(WritePrivateProfileString("Fax", "Default Driver", "WinFax", "faxdesk_test.INI"));
    manager.SetDefaultDriver(3);
    // Three outcomes stay apart: "untouched" if nothing was answered, "missing" if the key is
    // gone, and an empty text if the key was stored empty, which is the one expected.
    char value[64] = "untouched";
    (void)GetPrivateProfileString("Fax", "Default Driver", "missing", value, sizeof value, "faxdesk_test.INI");
    EXPECT_STREQ(value, "");
}

TEST_F(FaxManagerTest, MicrosoftFaxIsOfferedWhenItsDriverIsListed) {
    WritePrinters("LaserJet 4\tHP LaserJet 4\tLPT1:\t0\n");
    CFaxManager manager;
    ASSERT_TRUE(manager.Initialize());
    EXPECT_EQ(manager.GetCount(), 0);

    WritePrinters("Microsoft Fax\tMicrosoft Fax Driver\tFAX:\t0\n");
    // The printers of the first call stay listed and the fax driver is added to them, which is
    // enough for the request to be offered now.
    ASSERT_TRUE(manager.Initialize());
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_TRUE(manager.GetRequest(0)->IsKindOf(RUNTIME_CLASS(CFaxRequestExchange)));
    EXPECT_EQ(manager.GetRequest(1), nullptr);
    CString name;
    manager.GetRequestName(0, name);
    EXPECT_STREQ(name, "Microsoft Fax");
    manager.GetRequestName(1, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(manager.FindRequest("Microsoft Fax"), 0);
    EXPECT_EQ(manager.FindRequest("microsoft fax"), -1);  // device names match exactly

    EXPECT_EQ(manager.GetDefaultDriver(), -1);  // "WinFax" by default, not offered here
    manager.SetDefaultDriver(0);
    // The index makes a round trip through the profile: 0 is stored as "Microsoft Fax", and
    // FindRequest turns that back into 0.
    EXPECT_EQ(manager.GetDefaultDriver(), 0);
    char value[64] = {};
    (void)GetPrivateProfileString("Fax", "Default Driver", "", value, sizeof value, "faxdesk_test.INI");
    EXPECT_STREQ(value, "Microsoft Fax");
    // The stored name is compared with its case, so a profile edited by hand to lower case finds
    // no request.
    ASSERT_TRUE(WritePrivateProfileString("Fax", "Default Driver", "microsoft fax", "faxdesk_test.INI"));
    EXPECT_EQ(manager.GetDefaultDriver(), -1);

    EXPECT_EQ(manager.DeleteRequests(), 0);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(manager.PrinterNames().GetSize(), 0);
}

}  // namespace
