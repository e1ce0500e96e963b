// Status messages through the host and the enumeration texts with their fillers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "strata/dal_strings.h"
#include "strata_test_support.h"

namespace {

using strata_test::RecordingHost;
using strata_test::StrataTest;

// Keeps the order in which the map walks its entries, so that tests can compare order as well as
// content. GetNextAssoc moves pos on and makes it null after the last entry; an empty map starts
// at null and gives an empty vector.
std::vector<std::pair<int, std::string>> Walk(const CDalCodeMap& map) {
    std::vector<std::pair<int, std::string>> out;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        int code = 0;
        CString text;
        map.GetNextAssoc(pos, code, text);
        out.emplace_back(code, std::string(text));
    }
    return out;
}

std::vector<int> Codes(const CDalCodeMap& map) {
    std::vector<int> out;
    for (auto& [code, text] : Walk(map)) out.push_back(code);
    return out;
}

// A message lands in host.messages instead of on the screen. Members are destroyed in reverse
// order, database first and host last, so the pointers from db to driver and from driver to host
// stay valid until then.
class StatusMessages : public StrataTest {
protected:
    void SetUp() override {
        StrataTest::SetUp();
        driver.host = &host;
    }
    RecordingHost host;
    strata_test::FakeVaultDatabase driver;
    strata_test::TestDatabase db{&driver};
};

TEST_F(StatusMessages, StatusesShowTheirTextWithTheirStyle) {
    struct Case {
        int status;
        const char* text;  // nullptr: nothing is shown
        int style;
    };
    const Case cases[] = {
        {DAL_CANNOT_OPEN, "Can't open database.", 32},
        {DAL_DB_LOCKED, "The database is currently locked by another user.", 0},
        {DAL_MY_RECORD, "The My Record cannot be deleted.", 32},
        {DAL_NO_MEMORY, "Insufficient memory to complete this operation.", 32},
        // Statuses outside the table show nothing, however serious.
        {DAL_NOT_CLOSED, nullptr, 0},
        {DAL_SECURITY_LOCKED, nullptr, 0},
        {DAL_BAD_LOG_ENTRY, nullptr, 0},
        {DAL_ENGINE_FAILED, nullptr, 0},
        {DAL_NOT_FOUND, nullptr, 0},
        {DAL_CANCELLED, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so that the count below speaks of this status only.
        host.messages.clear();
        host.answers = {1};
        // A status with a text hands back the host's answer, 1. One without a text returns 0
        // although the answer 1 is ready.
        EXPECT_EQ(CDalDatabase::HandleStatus(&db, c.status), c.text ? 1 : 0) << c.status;
        if (!c.text) {
            EXPECT_TRUE(host.messages.empty()) << c.status;
            continue;
        }
        ASSERT_EQ(host.messages.size(), 1u) << c.status;
        EXPECT_EQ(host.messages[0].text, c.text);
        EXPECT_EQ(host.messages[0].style, c.style);
    }
}

TEST_F(StatusMessages, EveryStatusWithAMessageHasAText) {
    const int statuses[] = {-1000, -109, -108, -88, -87, -86, -82, -80, -79, -78,
                            -76,   -75,  -50,  -10, -9,  -6,  -5,  -3,  -1};
    for (int status : statuses) {
        host.messages.clear();
        CDalDatabase::HandleStatus(&db, status);
        // Asserted because the next line reads messages[0], which doesn't exist when nothing was
        // shown.
        ASSERT_EQ(host.messages.size(), 1u) << status;
        EXPECT_FALSE(host.messages[0].text.empty()) << status;
    }
}

TEST_F(StatusMessages, TheFlagsWordSilencesMessagesAndAnswersAreNormalised) {
    for (uint32_t flags : {0x01u, 0x02u, 0x03u}) {
        host.m_nFlags = flags;
        host.messages.clear();
        int answer = CDalDatabase::HandleStatus(&db, DAL_NO_MEMORY);
        // Either bit is set with the other by EnableMessages; 0x02 alone is tested.
        if (flags & 0x02) {
            EXPECT_EQ(answer, 0);
            EXPECT_TRUE(host.messages.empty()) << flags;
        } else {
            EXPECT_EQ(host.messages.size(), 1u) << flags;
        }
    }
    host.m_nFlags = 0;
    // Switching messages off sets both bits and switching them on clears both, so the host's word
    // goes from 0 to 3 and back to 0.
    db.EnableMessages(FALSE);
    EXPECT_EQ(host.m_nFlags, 0x03u);
    EXPECT_FALSE(db.MessagesEnabled());
    host.messages.clear();
    EXPECT_EQ(CDalDatabase::HandleStatus(&db, DAL_NO_MEMORY), 0);
    EXPECT_TRUE(host.messages.empty());
    db.EnableMessages(TRUE);
    EXPECT_EQ(host.m_nFlags, 0u);

    // 1 and 4 pass through, while 6 and -1 become 0. A caller therefore can't tell a refused
    // answer from a real 0.
    for (auto [given, returned] : std::vector<std::pair<int, int>>{{1, 1}, {4, 4}, {6, 0}, {-1, 0}, {0, 0}}) {
        host.answers = {given};
        EXPECT_EQ(CDalDatabase::HandleStatus(&db, DAL_FAILED), returned) << given;
    }
    // No host, no database: nothing.
    driver.host = nullptr;
    EXPECT_EQ(CDalDatabase::HandleStatus(&db, DAL_FAILED), 0);
    EXPECT_EQ(CDalDatabase::HandleStatus(nullptr, DAL_FAILED), 0);
    // Without a host there is no flags word to change, and the call still returns 1.
    EXPECT_EQ(db.EnableMessages(FALSE), 1);
}

TEST_F(StatusMessages, NoMatchMessages) {
    host.answers = {3};
    EXPECT_EQ(CDalDatabase::HandleNoMatch(&db, 15589), 0);  // shown, answer ignored
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "No records were found that match the specified criteria.");
    EXPECT_EQ(host.messages[0].style, 0);
    host.answers = {2};
    // 15590 is a question whose answer counts: 2 is handed back, while 7 below becomes 0. 15591
    // isn't one of the two messages and gives 0.
    EXPECT_EQ(CDalDatabase::HandleNoMatch(&db, 15590), 2);
    EXPECT_EQ(host.messages.back().style, 51);
    host.answers = {7};
    EXPECT_EQ(CDalDatabase::HandleNoMatch(&db, 15590), 0);
    EXPECT_EQ(CDalDatabase::HandleNoMatch(&db, 15591), 0);
    // Silencing affects the two messages differently: the plain one gives 0 and the question gives
    // 2, so a caller that acts on 2 goes ahead without anyone having been asked.
    host.m_nFlags = 0x03;
    host.messages.clear();
    EXPECT_EQ(CDalDatabase::HandleNoMatch(&db, 15589), 0);
    EXPECT_EQ(CDalDatabase::HandleNoMatch(&db, 15590), 2);  // the question is answered "yes" unasked
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(StrataTest, SingleCodeTexts) {
    struct Case {
        CString text;
        const char* expected;
    };
    const Case cases[] = {
        {CDalText::GetAccessText(3), "Group Private"},
        {CDalText::GetAccessText(0), ""},
        {CDalText::GetTableName(16, FALSE), "Group"},
        {CDalText::GetTableName(4, TRUE), "Notes/Histories"},
        {CDalText::GetTableName(3, FALSE), ""},
        {CDalText::GetFieldTypeText(0x40001), "URL Address"},
        {CDalText::GetFieldTypeText(8), ""},  // date and time together has no text
        {CDalText::GetFieldTypeText(0x20008), "Time"},
        {CDalText::GetEntryRuleText(0), "None"},
        {CDalText::GetEntryRuleText(3), "Protected"},
        {CDalText::GetSecurityLevelText(2), "Administrator"},
        {CDalText::GetSyncScopeText(4), "None"},
        {CDalText::GetSyncScopeText(0xFFFF), "All"},
        {CDalText::GetActivityTypeText(2), "To-do"},
        {CDalText::GetPriorityText(0), "High"},
        {CDalText::GetHistoryTypeText(17), "Call Left Message"},
        {CDalText::GetHistoryTypeText(53), "Replace Fields Log"},
        {CDalText::GetHistoryTypeText(56), "Error"},
        {CDalText::GetHistoryTypeText(101), "Attachment"},
        {CDalText::GetHistoryTypeText(18), ""},
        {CDalText::GetActivityStateText(TRUE), "Cleared"},
        {CDalText::GetActivityStateText(FALSE), "Open"},
        {DalLoadString(15559), "<UNKNOWN USER>"},
    };
    // Codes without a text, such as table 3 or history 18, have to compare equal to an empty
    // string.
    for (const Case& c : cases) EXPECT_EQ(std::string(c.text), c.expected);
    // The texts come from strata's module: the caller's resource module is untouched.
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);
}

TEST_F(StrataTest, FillersEmptyTheMapAndAddInTheirOrder) {
    CDalCodeMap map;
    // No filler adds this code, so it can only vanish if the filler empties the map first.
    map.SetAt(999, "stale");

    // Walk order: bucket (code >> 4) mod 17, newest first within a bucket.
    CDalText::GetHistoryTypeTexts(map);
    // Codes 0 to 15 share bucket 0 and come out from 15 down. 16 and 17 fall in bucket 1, 50 and
    // 56 in bucket 3, 100 and 101 in bucket 6, and in each the one added later leads.
    std::vector<int> history = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 17, 16, 56, 50, 101, 100};
    EXPECT_EQ(Codes(map), history);  // 51 to 55 are left out, 999 is gone
    // Slot 18 comes after the sixteen codes of bucket 0 and the two of bucket 1, so it holds code
    // 56.
    EXPECT_EQ(Walk(map)[18].second, "Error");

    CDalText::GetFieldTypeTexts(map);
    // The small codes are in bucket 0. 0x40001 >> 4 is 0x4000, which is 13 mod 17; 0x30001 gives
    // 14, 0x20001 and 0x20008 give 15, and the three codes from 0x10001 to 0x10008 give 16.
    std::vector<int> types = {7, 6, 4, 5, 3, 2, 1, 0x40001, 0x30001, 0x20008, 0x20001, 0x10008, 0x10002, 0x10001};
    EXPECT_EQ(Codes(map), types);

    struct Case {
        // Fits the fillers whose sole argument is the map. GetTableNames has a second one and is
        // checked separately below.
        void (*fill)(CDalCodeMap&);
        std::vector<std::pair<int, std::string>> walk;
    };
    const Case cases[] = {
        {&CDalText::GetAccessTexts, {{3, "Group Private"}, {2, "Private"}, {1, "Public"}}},
        {&CDalText::GetEntryRuleTexts, {{3, "Protected"}, {2, "Only from drop-down"}, {1, "Required"}, {0, "None"}}},
        {&CDalText::GetSecurityLevelTexts, {{2, "Administrator"}, {1, "Standard"}, {0, "Browse"}}},
        {&CDalText::GetSyncScopeTexts, {{2, "Remote"}, {1, "Local"}, {4, "None"}, {0xFFFF, "All"}}},
        {&CDalText::GetActivityTypeTexts, {{2, "To-do"}, {1, "Meeting"}, {0, "Call"}}},
        {&CDalText::GetPriorityTexts, {{0, "High"}, {1, "Medium"}, {2, "Low"}}},
    };
    for (const Case& c : cases) {
        // The same map serves all rows, so each filler also has to clear what the one before it
        // left.
        c.fill(map);
        EXPECT_EQ(Walk(map), c.walk);
    }

    CDalText::GetTableNames(map, TRUE);
    std::vector<std::pair<int, std::string>> tables = {
        {8, "E-mail Addresses"}, {4, "Notes/Histories"}, {2, "Activities"}, {1, "Contacts"}, {16, "Groups"}};
    EXPECT_EQ(Walk(map), tables);
    CDalText::GetTableNames(map, FALSE);
    // 16 >> 4 is 1, so the group sits alone in bucket 1, behind the four kinds in bucket 0, and
    // comes last in the singular form too.
    EXPECT_EQ(Walk(map).back().second, "Group");
}

}  // namespace
