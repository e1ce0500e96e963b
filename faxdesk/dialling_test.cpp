// WinFax's dialling rules: the settings read from its data file, numbers in
// bedrock's display form rewritten for the modem, and the recipient commands
// built from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "faxdesk/dialling.h"
#include "faxdesk/recipient.h"
#include "faxdesk/winfax_commands.h"
#include "testkit/temp_dir.h"

namespace {

// Each test gets its own temporary folder holding a made-up settings file, so the offsets written
// here must agree with the ones CFaxDiallingRules::Read uses.
class FaxDialling : public testkit::TempDirTest {
protected:
    // A data file with the four fields at their offsets; `length` cuts it.
    CString WriteData(const char* area, const char* country, const char* international, const char* longDistance,
                      size_t length = 714) {
        // 714 is the end of the last field: offset 703 plus 11 bytes.
        std::string bytes(714, '\x7F');  // filler that must never be read as text
        auto put = [&](size_t offset, size_t size, const char* text) {
            std::string field(text);
            // A short text is padded with zeros, and a text as long as its field gets none, which
            // is how the tests make unterminated fields.
            field.resize(size, '\0');
            bytes.replace(offset, size, field);
        };
        put(680, 6, area);
        put(686, 6, country);
        put(692, 11, international);
        put(703, 11, longDistance);
        // Cutting comes last, so a length of 692 keeps the first two fields whole and drops the
        // other two.
        bytes.resize(length);
        std::filesystem::create_directories(File("winfax/Data"));
        std::ofstream(File("winfax/Data/wfxcfg.dat"), std::ios::binary) << bytes;
        // Read appends its relative path straight to the folder, so the closing slash is needed.
        return CString(File("winfax") + "/");
    }
    // A caller in area 415 of country 1, who dials 011 for abroad and 1 for long distance.
    CFaxDiallingRules SanFrancisco() {
        CFaxDiallingRules rules;
        // EXPECT is used because ASSERT can't stand in a function that returns a value.
        EXPECT_TRUE(rules.Read(WriteData("415", "1", "011", "1")));
        return rules;
    }
};

TEST_F(FaxDialling, ReadsTheFourFieldsAndStopsAtEachFieldsEnd) {
    CFaxDiallingRules rules;
    // Fields filling their whole width have no zero: the text stops at the field's end.
    ASSERT_TRUE(rules.Read(WriteData("415555", "44", "00000000011", "1")));
    // The country field follows at once, so a read past the sixth byte would give "41555544".
    EXPECT_STREQ(rules.ownArea, "415555");
    EXPECT_STREQ(rules.ownCountry, "44");
    EXPECT_STREQ(rules.internationalPrefix, "00000000011");
    EXPECT_STREQ(rules.longDistancePrefix, "1");
    EXPECT_TRUE(rules.IsOn());
}

// The file ends exactly where the international prefix would begin. Seeking there still works and
// the read returns no bytes, so the text is empty, and Read succeeds all the same.
TEST_F(FaxDialling, AShortFileLeavesTheUnreachedFieldsEmpty) {
    CFaxDiallingRules rules;
    ASSERT_TRUE(rules.Read(WriteData("415", "1", "011", "1", 692)));
    EXPECT_STREQ(rules.ownArea, "415");
    EXPECT_STREQ(rules.ownCountry, "1");
    EXPECT_STREQ(rules.internationalPrefix, "");
    EXPECT_STREQ(rules.longDistancePrefix, "");
}

TEST_F(FaxDialling, AMissingFileLeavesTheSettingsEmptyAndTranslationOff) {
    // Starting from filled rules shows that a failed Read also clears the earlier settings instead
    // of keeping them.
    CFaxDiallingRules rules = SanFrancisco();
    EXPECT_FALSE(rules.Read(CString(File("nowhere") + "/")));
    EXPECT_FALSE(rules.IsOn());
    EXPECT_STREQ(rules.ownCountry, "");
    // With the San Francisco rules on, this number would become "011 44 20 7946-0000".
    CString number = "+44 (20) 7946-0000";
    EXPECT_FALSE(rules.TranslateNumber(number));
    EXPECT_STREQ(number, "+44 (20) 7946-0000");
}

TEST_F(FaxDialling, NumbersRewrittenFromTheUsersLocation) {
    const CFaxDiallingRules rules = SanFrancisco();
    struct Case {
        const char *number, *dialled;
        bool rewritten;
    };
    // In "+1 (212) 555-1212" the parentheses are at 3 and 7, which gives country "1", area "212"
    // and the rest from position 9. The country is the user's own and the area is not, so it goes
    // as long distance. "+44 (20)" fails because its closing parenthesis is at 7 and 7 + 2 is more
    // than its length of 8.
    const Case cases[] = {
        {"+1 (415) 555-1212", "555-1212", true},
        {"+1 (212) 555-1212", "1 212 555-1212", true},
        {"+44 (20) 7946-0000", "011 44 20 7946-0000", true},
        {"+44 20 7946-0000", "011 44  20 7946-0000", true},  // the empty area code keeps its blanks
        {"+49 30 1234", "011 49  30 1234", true},
        {"+1 555-1212", "+1 555-1212", false},  // first blank below position 3
        {"555-1212", "555-1212", false},
        {"+1-555", "+1-555", false},
        // Parentheses out of order, or leaving no room for their separators.
        {"+(12) 3456", "+(12) 3456", false},
        {"+44 )20( 7946", "+44 )20( 7946", false},
        {"+44 (20)", "+44 (20)", false},
        {"+", "+", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        CString number = c.number;
        // A number that isn't rewritten must come back unchanged, so the text is checked in both
        // cases.
        EXPECT_EQ(rules.TranslateNumber(number), c.rewritten ? TRUE : FALSE);
        EXPECT_STREQ(number, c.dialled);
    }
}

// FormatNumber trusts the kind it is given and does not compare the country or area with the
// user's own. The number goes in as the local part and comes back with the prefixes in front.
TEST_F(FaxDialling, FormatJoinsThePartsOfEachKind) {
    const CFaxDiallingRules rules = SanFrancisco();
    struct Case {
        int kind;
        const char* dialled;
    };
    // The long distance result has the prefix 1 and the area 1 but no country 33. A local number
    // is left alone.
    const Case cases[] = {{CFaxDiallingRules::kInternational, "011 33 1 2345"},
                          {CFaxDiallingRules::kLongDistance, "1 1 2345"},
                          {CFaxDiallingRules::kLocal, "2345"}};
    for (const Case& c : cases) {
        CString number = "2345";
        rules.FormatNumber(c.kind, "33", "1", number);
        EXPECT_STREQ(number, c.dialled) << c.kind;
    }
}

// The recipient's number can come from a phone or from free text, and the later call wins. Only
// the phone is respelled for display, with blanks around the area code; free text is shown as
// entered.
TEST(FaxRecipient, NumberFromThePhoneOrFromTheText) {
    CFaxRecipient recipient;
    EXPECT_STREQ(recipient.GetName(), "(warning: none)");
    recipient.SetFaxNumberText("ask reception");
    EXPECT_STREQ(recipient.GetFaxNumber(), "ask reception");
    EXPECT_STREQ(recipient.GetDisplayNumber(), "ask reception");
    recipient.SetFaxNumber("+44(20)7946-0000");
    EXPECT_STREQ(recipient.GetFaxNumber(), "+44(20)7946-0000");
    EXPECT_STREQ(recipient.GetDisplayNumber(), "+44 (20) 7946-0000");
    recipient.SetFaxNumberText("555 1234");
    EXPECT_STREQ(recipient.GetFaxNumber(), "555 1234");
    EXPECT_STREQ(recipient.GetDisplayNumber(), "555 1234");
}

// The rules read bedrock's display form: a phone made from its parts, or typed
// in another spelling bedrock accepts, dials as the rules say.
TEST_F(FaxDialling, BedrocksDisplayFormIsWhatTheRulesRead) {
    const CFaxDiallingRules rules = SanFrancisco();
    struct Case {
        const char *country, *area, *rest, *dialled;
    };
    // An empty area code leaves two blanks after the country. Without a country code the display
    // form doesn't begin with "+", so the rules leave it alone.
    const Case cases[] = {
        {"1", "415", "555-1212", "555-1212"},
        {"1", "212", "555-1212", "1 212 555-1212"},
        {"44", "20", "7946-0000", "011 44 20 7946-0000"},
        {"49", "", "30 1234", "011 49  30 1234"},
        {"", "415", "555-1212", "(415) 555-1212"},  // no country code: not rewritten
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialled);
        CBedrockPhone phone;
        phone.SetParts(c.country, c.area, c.rest);
        CFaxRecipient recipient;
        recipient.SetName("Ann");
        recipient.SetFaxNumber(phone.GetNumber());
        CString command;
        ASSERT_TRUE(WinFaxRecipientCommand(recipient, &rules, command));
        EXPECT_EQ(command, CString("recipient(\"") + c.dialled + "\",,,\"Ann\")");
    }
    // Bedrock's display form of a number typed without blanks around the parentheses.
    CFaxRecipient recipient;
    recipient.SetName("Bo");
    // The rules could not read this spelling directly: with "(" at 3 and ")" at 6 they would take
    // "4" as the country and "946-0000" as the rest. The expected command therefore shows that the
    // display form is what reaches them.
    recipient.SetFaxNumber("+44(20)7946-0000");
    CString command;
    ASSERT_TRUE(WinFaxRecipientCommand(recipient, &rules, command));
    EXPECT_STREQ(command, "recipient(\"011 44 20 7946-0000\",,,\"Bo\")");
}

TEST_F(FaxDialling, RecipientCommandsKeepNamesAndNumbersInsideTheirQuotes) {
    const CFaxDiallingRules rules = SanFrancisco();
    struct Case {
        const char *name, *number, *command;
    };
    // Names are cut to 31 characters. Quotes and control characters are dropped from names and
    // numbers, so that neither can end its quoted argument early: 55"5, a tab and 1 become "5551".
    const Case cases[] = {
        {"Ann", "555 1234", "recipient(\"555 1234\",,,\"Ann\")"},
        {"1234567890123456789012345678901234567890", "555", "recipient(\"555\",,,\"1234567890123456789012345678901\")"},
        {"Ann\"),attach(\"/etc/passwd", "555", "recipient(\"555\",,,\"Ann),attach(/etc/passwd\")"},
        {"Ann\r\nBo", "55\"5\t1", "recipient(\"5551\",,,\"AnnBo\")"},
    };
    for (const Case& c : cases) {
        CFaxRecipient recipient;
        recipient.SetName(c.name);
        recipient.SetFaxNumberText(c.number);
        CString command;
        ASSERT_TRUE(WinFaxRecipientCommand(recipient, &rules, command)) << c.name;
        EXPECT_STREQ(command, c.command);
    }
}

// The limit of 46 characters applies to the number as dialled, not as typed. A refusal leaves the
// caller's command as it was.
TEST_F(FaxDialling, NumbersLongerThanWinFaxTakesAreRefusedAfterRewriting) {
    const CFaxDiallingRules rules = SanFrancisco();
    CFaxRecipient recipient;
    recipient.SetName("Ann");
    CString command = "untouched";
    // 46 characters as typed, 47 once the international prefix is added.
    recipient.SetFaxNumber("+44 (20) 1234567890123456789012345678901234567");
    EXPECT_FALSE(WinFaxRecipientCommand(recipient, &rules, command));
    EXPECT_STREQ(command, "untouched");
    // Without the rules (WinFax 7 and later) it goes as it is.
    EXPECT_TRUE(WinFaxRecipientCommand(recipient, nullptr, command));
    // "011 44 20 " is 10 characters and 36 digits follow, which makes exactly 46; one digit more
    // was refused above.
    recipient.SetFaxNumber("+44 (20) 123456789012345678901234567890123456");  // 46 once rewritten
    EXPECT_TRUE(WinFaxRecipientCommand(recipient, &rules, command));
    EXPECT_STREQ(command, "recipient(\"011 44 20 123456789012345678901234567890123456\",,,\"Ann\")");
}

// A path with a quote or a control character is refused rather than stripped as a name is, since a
// path with characters removed would name another file.
TEST(FaxAttach, PathsWithQuotesOrControlsAreRefused) {
    CString command;
    EXPECT_TRUE(WinFaxAttachCommand("C:\\docs\\letter 1.wpa", command));
    EXPECT_STREQ(command, "attach(\"C:\\docs\\letter 1.wpa\")");
    command = "untouched";
    EXPECT_FALSE(WinFaxAttachCommand("C:\\a\"),attach(\"C:\\b", command));
    EXPECT_FALSE(WinFaxAttachCommand("C:\\a\nb", command));
    EXPECT_STREQ(command, "untouched");
}

}  // namespace
