/*
 * Pins down the data types the vault passes around and the tables it starts from. Values are
 * written through builders and read back through getters, both in their own storage and through
 * references to outside objects. Further tests build condition trees, copy queries and reuse log
 * entries. The last part compares the default field lists and the computed entries for each record
 * kind, and checks what a host answers when it overrides almost nothing.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outside/vault/vault.h"

namespace {

// A type word carries both a family and a subtype. VaultValueType reduces it to the family, so
// currency becomes numeric and time becomes date-time, while GetType still returns the full word.
TEST(VaultValue, TypeWordSplitsIntoFamilyAndSubtype) {
    EXPECT_EQ(VaultValueType(VAL_CURRENCY), static_cast<uint32_t>(VAL_NUMERIC));
    EXPECT_EQ(VaultValueType(VAL_TIME), static_cast<uint32_t>(VAL_DATETIME));
    EXPECT_EQ(VaultSubtype(VAL_URL), 4u);
    CVaultValue value;
    value.SetString("x", VAL_UPPERCASE);
    EXPECT_EQ(value.GetType(), static_cast<uint32_t>(VAL_UPPERCASE));
    EXPECT_EQ(value.GetValueType(), static_cast<uint32_t>(VAL_CHARACTER));
}

// One value object goes through all the builders in turn. Each must therefore replace the type
// left by the one before, or the next getter would read the wrong storage.
TEST(VaultValue, EveryKindRoundTripsThroughItsBuilderAndGetter) {
    CVaultValue value;
    CString text;
    value.SetString("Acme Ltd");
    EXPECT_TRUE(value.GetString(text));
    EXPECT_EQ(text, "Acme Ltd");

    value.SetNumber(-1234);
    EXPECT_EQ(value.GetType(), static_cast<uint32_t>(VAL_NUMERIC));
    EXPECT_EQ(value.GetTextRef(), "-1234");  // numbers travel as text
    int32_t number = 0;
    EXPECT_TRUE(value.GetLong(number));
    EXPECT_EQ(number, -1234);

    // A timestamp is held as a number, unlike the plain numeric above, and yet GetString still
    // gives its decimal text.
    value.SetNumber(1767225600, VAL_TIMESTAMP);
    EXPECT_EQ(value.GetNumberRef(), 1767225600);
    EXPECT_TRUE(value.GetString(text));
    EXPECT_EQ(text, "1767225600");

    // The zero bytes and 0xFF show that the length is counted and that no byte ends the data
    // early.
    const uint8_t bytes[] = {0, 1, 2, 0xFF};
    value.SetBuffer(bytes, 4);
    CBedrockBuffer buffer;
    EXPECT_TRUE(value.GetBuffer(buffer));
    ASSERT_EQ(buffer.GetLength(), 4u);
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), bytes, 4));

    CVaultId id(1), got;
    value.SetId(id);
    EXPECT_TRUE(value.GetId(got));
    EXPECT_EQ(got, id);

    CBedrockDateTime when(2026, 3, 10, 9, 30, 0), gotWhen;
    value.SetDateTime(when);
    EXPECT_TRUE(value.GetDateTime(gotWhen));
    EXPECT_EQ(gotWhen, when);
    // Taking one part blanks the other: the date part has time -1, and the time part has date 0.
    // The time 09:30 is 9 * 3600 + 30 * 60 = 34200 seconds.
    EXPECT_TRUE(value.GetDateTimePart(gotWhen, VAL_DATE));
    EXPECT_EQ(gotWhen.GetDate(), 20260310);
    EXPECT_EQ(gotWhen.GetTime(), -1);
    EXPECT_TRUE(value.GetDateTimePart(gotWhen, VAL_TIME));
    EXPECT_EQ(gotWhen.GetDate(), 0);
    EXPECT_EQ(gotWhen.GetTime(), 9 * 3600 + 30 * 60);

    value.SetPhone("+1 555 0100");
    CBedrockPhone phone;
    EXPECT_TRUE(value.GetPhone(phone));
    EXPECT_EQ(phone.GetNumber(), "+1 555 0100");
}

// Leading blanks and a sign are accepted, and digits are read up to the first other character, so
// "+15 3" gives 15. Text without digits gives 0 and still reports success, so callers cannot tell
// it from a real zero.
TEST(VaultValue, NumbersFromTextFollowTheStoredTextRule) {
    struct {
        const char* text;
        int32_t number;
    } cases[] = {{"  42", 42}, {"-7x", -7}, {"+15 3", 15}, {"abc", 0}, {"", 0}};
    for (const auto& c : cases) {
        CVaultValue value;
        value.SetString(c.text, VAL_NUMERIC);
        // Starts at a value no case expects, so a getter that writes nothing would fail.
        int number = -99;
        EXPECT_TRUE(value.GetInt(number));
        EXPECT_EQ(number, c.number) << c.text;
    }
}

// The type passed along with the text decides where it ends up: in the phone, the id, the number,
// the buffer or the plain text. Code that reads through the typed references relies on that.
TEST(VaultValue, TextForAFieldOfAnotherTypeFillsThatTypesMember) {
    CVaultValue value;
    value.SetString("555-0101", VAL_PHONE);
    EXPECT_EQ(value.GetPhoneRef().GetNumber(), "555-0101");
    value.SetString("ABCDEFGHIJKL", VAL_UNIQUE_ID);
    EXPECT_STREQ(value.GetIdRef().GetText(), "ABCDEFGHIJKL");
    value.SetString("1767225600", VAL_TIMESTAMP);
    EXPECT_EQ(value.GetNumberRef(), 1767225600);
    for (uint32_t type : {static_cast<uint32_t>(VAL_LARGE_BINARY), static_cast<uint32_t>(VAL_BINARY)}) {
        // The nine bytes are four letters, a zero and four more letters. The explicit length
        // carries the part after the zero, which a plain C string would lose.
        value.SetText("note\0tail", 9, type);
        const CBedrockBuffer& bytes = value.GetBufferRef();
        ASSERT_EQ(bytes.GetLength(), 9u) << type;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), 9), std::string("note\0tail", 9));
    }
    value.SetString("plain", VAL_CHARACTER);
    EXPECT_EQ(value.GetTextRef(), "plain");
}

// A getter that cannot convert returns false and also resets its output. The outputs are filled
// beforehand so that the reset is visible: 5 becomes 0, the date becomes empty and the id null.
TEST(VaultValue, TypesThatDoNotConvertGiveEmptyOrZero) {
    CVaultValue value;
    value.SetId("ABCDEFGHIJKL");
    int number = 5;
    EXPECT_FALSE(value.GetInt(number));
    EXPECT_EQ(number, 0);
    CBedrockDateTime when(2026, 1, 1, 0, 0, 0);
    EXPECT_FALSE(value.GetDateTime(when));
    EXPECT_TRUE(when.IsEmpty());
    value.SetNumber(3, VAL_TIMESTAMP);
    CVaultId id(1);
    EXPECT_FALSE(value.GetId(id));
    EXPECT_TRUE(id.IsNull());
}

// After a reference is set, reads and writes go to the outside object, so that object must live as
// long as the value or a copy of it uses it. The same is checked for text, ids and buffers.
TEST(VaultValue, ReferencesAreFilledAndReadInsteadOfMembers) {
    CString outside;
    CVaultValue value;
    value.SetTextRef(&outside);
    value.SetType(VAL_CHARACTER);
    value.GetTextForWrite() = "written through";
    EXPECT_EQ(outside, "written through");
    CString read;
    value.GetString(read);
    EXPECT_EQ(read, "written through");

    CVaultValue copy(value);  // the reference travels with the copy
    outside = "changed";
    // The outside text was changed after the copy was made, so seeing the new text proves that the
    // copy shares it.
    EXPECT_EQ(copy.GetTextRef(), "changed");

    CVaultId outsideId;
    value.SetIdRef(&outsideId);
    value.SetType(VAL_UNIQUE_ID);
    value.GetIdForWrite().SetKey("REFERENCEDID");
    EXPECT_STREQ(outsideId.GetText(), "REFERENCEDID");

    CBedrockBuffer outsideBuffer;
    value.SetBufferRef(&outsideBuffer);
    value.GetBufferForWrite().Append("ab", 2);
    EXPECT_EQ(outsideBuffer.GetLength(), 2u);

    value.SetString("own");  // a builder drops the reference
    EXPECT_EQ(value.GetRefKind(), VAULT_REF_NONE);
    // The builder wrote "own" into the value itself, and the object it referred to before keeps
    // its last text.
    EXPECT_EQ(outside, "changed");
}

// Asking for write storage sets the type as well, so a caller can fill the value without calling
// SetType. Switching from number to date-time on the same object replaces the type again.
TEST(VaultValue, WriteStorageSetsTimestampAndDateTimeTypes) {
    CVaultValue value;
    value.GetNumberForWrite() = 77;
    EXPECT_EQ(value.GetType(), static_cast<uint32_t>(VAL_TIMESTAMP));
    EXPECT_EQ(value.GetNumberRef(), 77);
    value.GetDateTimeForWrite() = CBedrockDateTime(2024, 2, 29, 0, 0, 0);
    EXPECT_EQ(value.GetType(), static_cast<uint32_t>(VAL_DATETIME));
    EXPECT_EQ(value.GetDateTimeRef().GetDate(), 20240229);
}

// Equality includes the type: the same text "one" as character and as uppercase compares unequal.
TEST(VaultValue, CopiesCompareEqualAndDifferencesShow) {
    CVaultValue a, b;
    a.SetString("one");
    b = a;
    EXPECT_EQ(a, b);
    b.SetString("one", VAL_UPPERCASE);
    EXPECT_NE(a, b);
    b.SetString("two");
    EXPECT_NE(a, b);
}

// Builds a single condition with a character operand. Flags default to none, and COND_NEGATED is
// passed where the test wants the opposite.
CVaultCondition Leaf(int32_t field, int code, const char* operand, uint32_t flags = 0) {
    CVaultValue value;
    value.SetString(operand);
    return CVaultCondition(field, code, flags, value);
}

// Each join puts a new interior node on top, with the old root first and the new condition second,
// so joins group strictly from left to right. Here the result is (25 or 30) and 31: three leaves
// and two interior nodes, five in all.
TEST(VaultCriteria, JoiningBuildsInteriorNodesOverTheOldRoot) {
    CVaultCriteria criteria;
    EXPECT_TRUE(criteria.IsEmpty());
    criteria &= Leaf(25, COND_BEGINS_WITH, "Ac");
    ASSERT_NE(criteria.GetRoot(), nullptr);
    EXPECT_FALSE(criteria.GetRoot()->IsInterior());
    criteria |= Leaf(30, COND_EQUAL, "Paris", COND_NEGATED);
    // The pointer form hands over a heap node, which the test does not delete afterwards.
    criteria &= new CVaultCondition(Leaf(31, COND_IS_BLANK, ""));
    criteria &= static_cast<CVaultCondition*>(nullptr);  // adds nothing

    const CVaultCondition* root = criteria.GetRoot();
    // The checks that are followed by deeper access use ASSERT, so a wrong shape ends the test
    // before it reads through a missing child.
    ASSERT_EQ(root->m_nCode, COND_AND);
    ASSERT_EQ(root->m_pFirst->m_nCode, COND_OR);
    EXPECT_EQ(root->m_pFirst->m_pFirst->m_nFieldId, 25);
    EXPECT_EQ(root->m_pFirst->m_pSecond->m_nFieldId, 30);
    EXPECT_EQ(root->m_pFirst->m_pSecond->m_nFlags, static_cast<uint32_t>(COND_NEGATED));
    EXPECT_EQ(root->m_pSecond->m_nCode, COND_IS_BLANK);
    EXPECT_EQ(root->CountNodes(), 5);
}

// Builds (25 or 26) and 30, then copies it inside a query. The flags are set before the first
// condition so that the end of the test can show they survive RemoveAll.
TEST(VaultCriteria, TreesRoundTripThroughCopiesAndQueries) {
    CVaultCriteria criteria;
    criteria.SetFlags(CRITERIA_PRIVATE_FILTER);
    criteria &= Leaf(25, COND_CONTAINS, "ac");
    criteria |= Leaf(26, COND_GREATER_EQUAL, "M");
    CVaultCriteria other;
    other &= Leaf(30, COND_LESS, "N");
    criteria &= other;  // copies the other tree
    EXPECT_EQ(other.GetRoot()->CountNodes(), 1);

    CVaultQuery query;
    query.m_sortOrder.Add(79, VAULT_SORT_DESCENDING);
    query.m_sortOrder.Add(78, VAULT_SORT_ASCENDING);
    query.m_criteria = criteria;
    CVaultQuery copy;
    copy = query;
    EXPECT_EQ(copy, query);
    EXPECT_NE(copy.m_criteria.GetRoot(), query.m_criteria.GetRoot());  // deep copy
    EXPECT_TRUE(copy.m_sortOrder[0].IsDescending());

    // Changes one operand deep in the copy, from "N" to "O". The queries must now differ, which
    // shows that comparison walks the whole tree.
    copy.m_criteria.GetRoot()->m_pSecond->m_operand.SetString("O");
    EXPECT_FALSE(copy == query);

    // Detach empties the criteria and passes the tree to the caller, who has to delete it.
    CVaultCondition* detached = copy.m_criteria.Detach();
    EXPECT_TRUE(copy.m_criteria.IsEmpty());
    EXPECT_EQ(detached->CountNodes(), 5);
    delete detached;
    criteria.RemoveAll();
    EXPECT_TRUE(criteria.IsEmpty());
    EXPECT_EQ(criteria.GetFlags(), static_cast<uint32_t>(CRITERIA_PRIVATE_FILTER));
}

// The code splits into tens and units, so 46 is group 4, type 6. The same entry is filled twice to
// show that a setter clears what it does not set.
TEST(VaultLogEntry, SettersFillOnlyTheirMembers) {
    CVaultId record(1), second(1);
    CVaultLogEntry entry;
    entry.SetCode3(46, CBedrockTime(1000), &record, &second, CBedrockDateTime(2026, 3, 10, 0, 0, 0));
    EXPECT_EQ(entry.GetGroup(), 4);
    EXPECT_EQ(entry.GetType(), 6);
    CVaultId gotId;
    CBedrockDateTime gotDate;
    entry.GetIdAndTime(gotId, gotDate);
    EXPECT_EQ(gotId, second);
    EXPECT_EQ(gotDate.GetDate(), 20260310);

    // This setter takes a field id in place of the second id and the date, so both of those must
    // come back empty.
    entry.SetCodeId(13, CBedrockTime(2000), &record, 35);
    EXPECT_EQ(entry.GetFieldId(), 35);
    EXPECT_TRUE(entry.GetId().IsNull());  // the earlier second id is cleared
    EXPECT_TRUE(entry.GetDateTime().IsEmpty());
    EXPECT_EQ(entry.GetTime(), CBedrockTime(2000));

    CVaultLogEntry copy = entry;
    EXPECT_EQ(copy, entry);
    EXPECT_EQ(CVaultLogEntry().GetGroup(), 0);
    // Division rounds toward zero, so -15 falls into group -1 and not -2.
    entry.SetCode(-15, CBedrockTime(0));
    EXPECT_EQ(entry.GetGroup(), -1);
}

// One expected stored field. The id has a meaning only together with its kind.
struct RequiredField {
    int kind;
    int32_t id;
    const char* name;
    uint32_t type;
};

// The table names the fields that must exist, and further ones are allowed. Ids repeat between
// kinds with different meanings: 25 is COMPANY for a contact and TYPE for an activity, and 35 is a
// phone in one kind and plain text in another.
TEST(VaultDefaultFields, EveryNamedFieldIsPresentWithItsType) {
    const RequiredField required[] = {
        {KIND_CONTACT, 1, "UNIQUE_ID", VAL_UNIQUE_ID},    {KIND_CONTACT, 2, "CTIME", VAL_TIMESTAMP},
        {KIND_CONTACT, 3, "ETIME", VAL_TIMESTAMP},        {KIND_CONTACT, 5, "PUB_STATUS", VAL_NUMERIC},
        {KIND_CONTACT, 6, "USER", VAL_UNIQUE_ID},         {KIND_CONTACT, 25, "COMPANY", VAL_CHARACTER},
        {KIND_CONTACT, 26, "NAME", VAL_CHARACTER},        {KIND_CONTACT, 30, "CITY", VAL_CHARACTER},
        {KIND_CONTACT, 31, "STATE", VAL_CHARACTER},       {KIND_CONTACT, 32, "ZIP", VAL_CHARACTER},
        {KIND_CONTACT, 34, "IDSTATUS", VAL_CHARACTER},    {KIND_CONTACT, 35, "PHONE", VAL_PHONE},
        {KIND_CONTACT, 78, "FNAME", VAL_CHARACTER},       {KIND_CONTACT, 79, "LNAME", VAL_CHARACTER},
        {KIND_CONTACT, 125, "RECTYPE", VAL_NUMERIC},      {KIND_ACTIVITY, 25, "TYPE", VAL_NUMERIC},
        {KIND_ACTIVITY, 26, "PRIORITY", VAL_NUMERIC},     {KIND_ACTIVITY, 28, "START_TIME", VAL_DATETIME},
        {KIND_ACTIVITY, 29, "END_TIME", VAL_DATETIME},    {KIND_ACTIVITY, 36, "RECURRENCE", VAL_BINARY},
        {KIND_ACTIVITY, 37, "SCHEDL_FOR", VAL_UNIQUE_ID}, {KIND_ACTIVITY, 38, "USER2", VAL_UNIQUE_ID},
        {KIND_ACTIVITY, 39, "GROUPID", VAL_UNIQUE_ID},    {KIND_ACTIVITY, 41, "CLEARED", VAL_NUMERIC},
        {KIND_ACTIVITY, 100, "CONTACTS", VAL_NUMERIC},    {KIND_HISTORY, 25, "TYPE", VAL_NUMERIC},
        {KIND_HISTORY, 27, "USER_TIME", VAL_DATETIME},    {KIND_HISTORY, 29, "CONTACTID", VAL_UNIQUE_ID},
        {KIND_HISTORY, 30, "GROUPID", VAL_UNIQUE_ID},     {KIND_EMAIL, 25, "ADDRESS", VAL_BINARY},
        {KIND_EMAIL, 26, "CARRIER", VAL_CHARACTER},       {KIND_EMAIL, 27, "PRM_STATUS", VAL_NUMERIC},
        {KIND_EMAIL, 28, "CONTACTID", VAL_UNIQUE_ID},     {KIND_GROUP, 25, "GRP_NAME", VAL_CHARACTER},
        {KIND_GROUP, 30, "CITY", VAL_CHARACTER},          {KIND_GROUP, 31, "STATE", VAL_CHARACTER},
        {KIND_GROUP, 35, "PRIORITY", VAL_CHARACTER},      {KIND_GROUP, 6, "USER", VAL_UNIQUE_ID},
    };
    for (const RequiredField& r : required) {
        CVaultFieldDescList list;
        ASSERT_EQ(VaultFillDefaultFields(r.kind, list), DAL_OK);
        const CVaultFieldDesc* desc = list.FindId(r.id);
        // The lines below read through desc, so a missing field has to stop the test here.
        ASSERT_NE(desc, nullptr) << r.kind << "/" << r.id;
        EXPECT_EQ(desc->m_strName, r.name) << r.kind << "/" << r.id;
        EXPECT_EQ(desc->m_nType, r.type) << r.name;
    }
    // Named only in keys and filters, without an id of their own there.
    for (const char* name : {"TM_STATUS", "TDURATION", "CLEARED"}) {
        CVaultFieldDescList list;
        VaultFillDefaultFields(KIND_ACTIVITY, list);
        const CVaultFieldDesc* desc = list.FindName(name);
        ASSERT_NE(desc, nullptr) << name;
        EXPECT_EQ(desc->m_nType, static_cast<uint32_t>(VAL_NUMERIC)) << name;
    }
}

// Sets the rules for anyone adding a default field: ids in ascending order within the allowed
// ranges, unique names of 1 to 10 characters, a known family and a length that suits it.
TEST(VaultDefaultFields, ListsAreWellFormed) {
    for (int kind : {KIND_CONTACT, KIND_ACTIVITY, KIND_HISTORY, KIND_EMAIL, KIND_GROUP}) {
        CVaultFieldDescList list;
        ASSERT_EQ(VaultFillDefaultFields(kind, list), DAL_OK);
        std::set<std::string> names;
        // Starting at 0 makes the first id at least 1. Strict ascent also rules out duplicate ids.
        int32_t lastId = 0;
        for (const CVaultFieldDesc& d : list) {
            EXPECT_GT(d.m_nId, lastId) << "ids ascend in kind " << kind;
            lastId = d.m_nId;
            // Ids 7 to 24 and those from 500 up must stay unused by stored fields. The computed
            // entries 500 to 502 tested further down rely on the upper gap.
            EXPECT_TRUE(d.m_nId <= 6 || (d.m_nId >= 25 && d.m_nId < 500)) << d.m_nId;
            EXPECT_FALSE(d.m_strName.empty());
            EXPECT_LE(d.m_strName.size(), 10u) << d.m_strName;
            // insert reports false in second when the name is already there.
            EXPECT_TRUE(names.insert(d.m_strName).second) << "duplicate " << d.m_strName;
            uint32_t family = VaultValueType(d.m_nType);
            // Depends on the numeric order of the type constants, since families are accepted as a
            // range.
            EXPECT_TRUE(family >= VAL_CHARACTER && family <= VAL_DATETIME) << d.m_strName;
            if (family == VAL_CHARACTER) {
                EXPECT_TRUE(d.m_nLength >= 1 && d.m_nLength <= 254) << d.m_strName;
            }
            if (family == VAL_NUMERIC) {
                EXPECT_TRUE(d.m_nLength >= 1 && d.m_nLength <= 19) << d.m_strName;
            }
            EXPECT_EQ(d.m_nFlags & 0x03u, 0u) << d.m_strName << ": defaults are neither removable nor retypable";
        }
        EXPECT_NE(list.FindName("UNIQUE_ID"), nullptr);
        EXPECT_NE(list.FindName("CTIME"), nullptr);
        EXPECT_NE(list.FindName("ETIME"), nullptr);
    }
}

// The list holds one entry beforehand, so a refused kind that cleared it or added to it would
// change the size.
TEST(VaultDefaultFields, UnknownKindLeavesTheListAlone) {
    CVaultFieldDescList list;
    list.Add(7, VAL_CHARACTER, "Keep", 5, 0, 0, "KEEP");
    EXPECT_EQ(VaultFillDefaultFields(32, list), DAL_BAD_DEFINITION);
    EXPECT_EQ(VaultFillDefaultFields(3, list), DAL_BAD_DEFINITION);
    EXPECT_EQ(list.GetSize(), 1);
}

// Overrides just the two database calls, so the other calls made in the test reach the base
// bodies.
class MinimalHost : public CVaultHost {
public:
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
};

// A derived host that leaves a call alone gets these answers, so changing a base body changes how
// such hosts behave. The base list of default fields must equal the one filled directly.
TEST(VaultHost, BaseBodiesAnswerAsTheDriverExpects) {
    MinimalHost host;
    EXPECT_EQ(host.m_nFlags, 0u);
    CVaultFieldDescList list;
    EXPECT_EQ(host.GetDefaultFields(KIND_EMAIL, list), DAL_OK);
    CVaultFieldDescList direct;
    VaultFillDefaultFields(KIND_EMAIL, direct);
    EXPECT_EQ(list, direct);
    EXPECT_EQ(host.OnDefinitionsChanged(), 1);
    EXPECT_EQ(host.StartProgress(0, 15, "Creating database", 0, 0, 0), 0);
    EXPECT_EQ(host.StepProgress(-1, nullptr), 0);
    EXPECT_EQ(host.EndProgress(), 0);
    EXPECT_EQ(host.ReportLocked(LOCK_KIND_RECORD, "someone"), 0);
    EXPECT_EQ(host.ShowMessage("text", VAULT_MESSAGE_YES_NO), 0);
    // Each switch has its own bit: turning messages off must leave progress on.
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
    EXPECT_TRUE(host.MessagesOff());
    EXPECT_FALSE(host.ProgressOff());
    // The flags word is the first data member, right after the table pointer.
    EXPECT_EQ(reinterpret_cast<char*>(&host.m_nFlags) - reinterpret_cast<char*>(&host), sizeof(void*));
}

}  // namespace

// Lists the computed entries expected for each kind. Ids in the 200s lie inside the range allowed
// for stored fields, so nothing but the check against the stored list keeps the two apart.
TEST(VaultEntryList, ComputedFieldsPerKind) {
    const struct {
        int kind;
        std::vector<int32_t> ids;
    } kinds[] = {
        {KIND_CONTACT, {200, 201, 202, 203, 500, 501, 502}},
        {KIND_ACTIVITY, {200, 201, 500, 501, 502}},
        {KIND_HISTORY, {200, 201, 500, 501, 502}},
        {KIND_EMAIL, {500, 501, 502}},
        {KIND_GROUP, {200, 500, 501, 502}},
    };
    for (const auto& k : kinds) {
        CVaultEntryList entries;
        ASSERT_EQ(VaultFillEntryList(k.kind, entries), DAL_OK);
        // The stored fields of the same kind, against which each computed id is looked up.
        CVaultFieldDescList stored;
        VaultFillDefaultFields(k.kind, stored);
        std::vector<int32_t> ids;
        for (const CVaultEntry& e : entries) {
            ids.push_back(e.m_nId);
            EXPECT_FALSE(e.m_strName.empty());
            EXPECT_EQ(stored.FindId(e.m_nId), nullptr) << "a computed field is not stored: " << e.m_nId;
        }
        // Comparing whole vectors fixes the order and the number of entries as well as the ids.
        EXPECT_EQ(ids, k.ids) << k.kind;
    }
    CVaultEntryList untouched;
    // An unknown kind returns an error and leaves the list empty, just as VaultFillDefaultFields
    // leaves its list alone.
    EXPECT_EQ(VaultFillEntryList(3, untouched), DAL_BAD_DEFINITION);
    EXPECT_TRUE(untouched.IsEmpty());
}
