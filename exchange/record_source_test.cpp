// Record sources: the view that shows a source under a field map, and the
// source over a strata record of the real driver.
#include "exchange/record_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/item_tags.h"
#include "exchange_db_test_support.h"

namespace {

using exchange_test::ExchangeDbTest;

// Answers every field as its own id in text and records what it was asked.
class EchoSource : public CRecordSource {
public:
    // Success is 0 here but 1 in GetInt and GetId, and a missing field is -1 here but 0 there.
    // Callers have to test the codes differently, so the double keeps both conventions.
    int GetValue(int32_t id, CVaultValue& out) override {
        asked.push_back("value " + std::to_string(id));
        if (id == missing) return -1;
        out.SetString(std::to_string(id).c_str());
        return 0;
    }
    // The number is written before the answer is decided, so a missing field still changes out.
    // The answer alone tells whether the read counted.
    int GetInt(int32_t id, long& out) override {
        asked.push_back("int " + std::to_string(id));
        out = id;
        return id != missing;
    }
    int GetId(int32_t id, CVaultId& out) override {
        asked.push_back("id " + std::to_string(id));
        if (id == missing) return 0;
        out.SetNumber(static_cast<uint32_t>(id));
        return 1;
    }
    // The missing field is not looked at here. The call only logs both numbers, which lets a test
    // see which of the two was translated.
    int CopyField(int32_t source, CDalRecord&, int32_t target) override {
        asked.push_back("copy " + std::to_string(source) + " " + std::to_string(target));
        return 1;
    }
    std::vector<std::string> asked;
    // The default is an id that no test asks for, so nothing is missing until a test sets it.
    int32_t missing = -1000;
};

TEST(RecordSourceTest, ViewTranslatesTheAskedFieldThroughItsMap) {
    EchoSource source;
    CFieldStampMap map;
    // The key is the field asked of the view and the value is the field read from the source. A
    // question for 26 therefore reaches the source as 25, which comes back as the text "25".
    map.SetAt(26, 25);
    CIncomingRecordView view(&source, &map);
    CVaultValue value;
    long number = 0;
    CVaultId id;
    CDalTableRecord target(nullptr, KIND_CONTACT);
    EXPECT_EQ(view.GetValue(26, value), 0);
    EXPECT_EQ(value.GetTextRef(), "25");
    EXPECT_EQ(view.GetInt(26, number), 1);
    EXPECT_EQ(number, 25);
    EXPECT_EQ(view.GetId(30, id), 1);  // not in the map: unchanged
    // Only the source side of a copy goes through the map. Copying 26 to 26 is logged as "copy 25
    // 26", with the target id left as given.
    EXPECT_EQ(view.CopyField(26, target, 26), 1);
    EXPECT_EQ(source.asked, (std::vector<std::string>{"value 25", "int 25", "id 30", "copy 25 26"}));

    EchoSource plain;
    // A view without a map passes ids through as asked, so 26 stays 26.
    CIncomingRecordView unmapped(&plain, nullptr);
    EXPECT_EQ(unmapped.GetValue(26, value), 0);
    EXPECT_EQ(unmapped.CopyField(26, target, 27), 1);
    EXPECT_EQ(plain.asked, (std::vector<std::string>{"value 26", "copy 26 27"}));

    // A view without a source answers 3 to GetValue and 0 to the other calls, whether or not the
    // map knows the field. The value passed in must stay as it was.
    CIncomingRecordView empty(nullptr, &map);
    value.SetString("kept");
    for (int32_t field : {1, 26, 10025}) {
        EXPECT_EQ(empty.GetValue(field, value), 3) << field;
        EXPECT_EQ(empty.GetInt(field, number), 0) << field;
        EXPECT_EQ(empty.GetId(field, id), 0) << field;
        EXPECT_EQ(empty.CopyField(field, target, field), 0) << field;
    }
    EXPECT_EQ(value.GetTextRef(), "kept");
}

// Hands back one preset value for field 7 and nothing (-1) or a soft
// answer (2) for the others.
class OneValueSource : public CRecordSource {
public:
    explicit OneValueSource(const CVaultValue& value) : value_(value) {}
    int GetValue(int32_t id, CVaultValue& out) override {
        // One failure is positive and the other negative, so a caller that tests only for "below
        // zero" would take field 8 as read. GetValueAs and GetFieldText must turn both into 0.
        if (id == 8) return 2;
        if (id != 7) return -1;
        out = value_;
        return 0;
    }
    int GetInt(int32_t, long&) override { return 0; }
    int GetId(int32_t, CVaultId&) override { return 0; }
    int CopyField(int32_t, CDalRecord&, int32_t) override { return 0; }

private:
    CVaultValue value_;
};

// A value asked under another type is rebuilt from the member its own type
// holds; type 0 and its own type (whatever the subtype) keep it as read.
TEST(RecordSourceTest, GetValueAsRebuildsTheValueUnderTheAskedType) {
    CVaultValue text;
    text.SetString("1234");
    CVaultValue stamp;
    stamp.SetNumber(99, VAL_TIMESTAMP);
    CVaultValue id;
    id.SetId(CVaultId(77u));
    CVaultValue when;
    when.SetDateTime(CBedrockDateTime(2031, 4, 2, 9, 30, 0));
    CVaultValue phone;
    phone.SetPhone("555 1234|12");
    CVaultValue bytes;
    // The count of 3 takes in the zero that ends the literal, so the buffer holds "a", "b" and a
    // zero byte.
    bytes.SetBuffer("ab", 3);
    struct Case {
        const char* what;
        CVaultValue read;
        uint32_t asked;
        CVaultValue expected;
    };
    // Builds a value inside the table below: the filler sets an empty value, which is then
    // returned.
    const auto built = [](auto fill) {
        CVaultValue v;
        fill(v);
        return v;
    };
    const std::vector<Case> cases = {
        {"type 0 keeps it", text, 0, text},
        {"own type, other subtype", text, VAL_UPPERCASE, text},
        {"text as a number", text, VAL_TIMESTAMP, built([](CVaultValue& v) { v.SetString("1234", VAL_TIMESTAMP); })},
        {"stamp as text", stamp, VAL_CHARACTER, built([](CVaultValue& v) { v.SetNumber(99, VAL_CHARACTER); })},
        {"id as text", id, VAL_CHARACTER, built([&](CVaultValue& v) {
             // The id is set without naming a type, so the asked type is put on afterwards. The
             // phone case below does the same.
             v.SetId(CVaultId(77u));
             v.SetType(VAL_CHARACTER);
         })},
        {"phone as text", phone, VAL_CHARACTER, built([&](CVaultValue& v) {
             v.SetPhone("555 1234|12");
             v.SetType(VAL_CHARACTER);
         })},
        {"date as date only", when, VAL_DATE, when},
        {"date as a stamp", when, VAL_TIMESTAMP,
         built([](CVaultValue& v) { v.SetDateTime(CBedrockDateTime(2031, 4, 2, 9, 30, 0), VAL_TIMESTAMP); })},
        {"bytes as text", bytes, VAL_CHARACTER, built([](CVaultValue& v) { v.SetBuffer("ab", 3, VAL_CHARACTER); })},
        {"an untyped value empties", CVaultValue(), VAL_CHARACTER, CVaultValue()},
    };
    for (const Case& c : cases) {
        // The source is made anew for each case because it holds a single preset value, which it
        // gives for field 7 only.
        OneValueSource source(c.read);
        CVaultValue out;
        EXPECT_EQ(source.GetValueAs(7, out, c.asked), 1) << c.what;
        EXPECT_TRUE(out == c.expected) << c.what;
        // The type is compared on its own, so a wrong type shows even if the comparison above were
        // to pass.
        EXPECT_EQ(out.GetType(), c.expected.GetType()) << c.what;
    }
    // A text read as a number carries the number over.
    OneValueSource source(text);
    CVaultValue out;
    ASSERT_EQ(source.GetValueAs(7, out, VAL_TIMESTAMP), 1);
    EXPECT_EQ(out.GetNumberRef(), 1234);
    // Missing and soft answers give 0.
    EXPECT_EQ(source.GetValueAs(9, out, VAL_CHARACTER), 0);
    EXPECT_EQ(source.GetValueAs(8, out, VAL_CHARACTER), 0);
}

// The text of a field; asked as a phone, only what comes before the first "|".
TEST(RecordSourceTest, GetFieldTextCutsAPhoneAtItsExtension) {
    struct Case {
        const char* stored;
        uint32_t asked;
        const char* expected;
    };
    // The first bar decides: "555 1234|12|9" gives "555 1234", and a leading bar leaves an empty
    // text, still with the answer 1. Asked as characters, the same kind of value keeps its bar and
    // what follows it.
    const Case cases[] = {
        {"555 1234|12|9", VAL_PHONE, "555 1234"},
        {"555 1234|12", VAL_CHARACTER, "555 1234|12"},
        {"555 1234", VAL_PHONE, "555 1234"},
        {"|12", VAL_PHONE, ""},
        {"555|1", 0x10007, "555"},
    };
    for (const Case& c : cases) {
        CVaultValue phone;
        phone.SetPhone(c.stored);
        OneValueSource source(phone);
        CString out;
        EXPECT_EQ(source.GetFieldText(7, out, c.asked), 1) << c.stored;
        EXPECT_STREQ(out, c.expected) << c.stored << " " << c.asked;
    }
    // The cut depends on the type asked for, not on the type stored: a plain text "Ann|Lee" asked
    // as a phone gives "Ann".
    CVaultValue text;
    text.SetString("Ann|Lee");
    OneValueSource source(text);
    CString out = "kept";
    EXPECT_EQ(source.GetFieldText(7, out, VAL_PHONE), 1);
    EXPECT_STREQ(out, "Ann");
    // Neither kind of failed read may touch the output, so "kept" has to survive both calls.
    out = "kept";
    EXPECT_EQ(source.GetFieldText(9, out, VAL_CHARACTER), 0);
    EXPECT_EQ(source.GetFieldText(8, out, VAL_CHARACTER), 0);
    EXPECT_STREQ(out, "kept");
}

TEST(RecordSourceTest, OwnIdComesFromFieldOne) {
    EchoSource source;
    CVaultId id;
    EXPECT_EQ(source.GetOwnId(id), 1);
    // The echo source builds ids with SetNumber from the field number, so reading field 1 must
    // give an id made from 1.
    EXPECT_EQ(id, CVaultId([] {
                  CVaultId one;
                  one.SetNumber(1);
                  return one;
              }()));
    EXPECT_EQ(source.ReadId(7, id), 1);
    source.missing = FLD_UNIQUE_ID;
    // The conversion to an id has no way to report failure, so a missing field 1 gives the zero
    // id. The last log entry shows that the conversion asked for field 1 too.
    const CVaultId none = source;
    EXPECT_EQ(none, CVaultId(0));
    EXPECT_EQ(source.asked.back(), "id 1");
}

TEST_F(ExchangeDbTest, RecordSourceReadsAStrataRecord) {
    const CVaultId id = AddContact("Acme");
    CContactRecord contact(db.get());
    ASSERT_EQ(contact.Init(id.GetText(), nullptr, nullptr), 0);
    CDalRecordSource source(&contact);

    CVaultValue value;
    ASSERT_GE(source.GetValue(FLD_CONTACT_COMPANY, value), 0);
    CString text;
    ASSERT_TRUE(value.GetString(text));
    EXPECT_EQ(text, "Acme");
    EXPECT_EQ(static_cast<CVaultId>(source), id);
    // Starting at -1 shows that the call really wrote the access value and did not just answer
    // non-zero.
    long access = -1;
    EXPECT_NE(source.GetInt(FLD_ACCESS, access), 0);
    EXPECT_EQ(access, ACCESS_PUBLIC);

    // The owner's user name: the records belong to the logged-in admin.
    ASSERT_GE(source.GetValue(TAG_USER_NAME, value), 0);
    ASSERT_TRUE(value.GetString(text));
    EXPECT_EQ(text, "Admin");
    host.m_nFlags |= VAULT_HOST_NO_MESSAGES;
    EXPECT_LT(source.GetValue(999, value), 0);  // no such field

    // A copy into another record's field.
    CContactRecord other(db.get());
    // The target has to be in edit while the copy writes to it, and the name is read back only
    // after EndEdit has stored it.
    ASSERT_EQ(other.Edit(), 0);
    EXPECT_EQ(source.CopyField(FLD_CONTACT_COMPANY, other, FLD_CONTACT_NAME), 1);
    // A copy from a field that does not exist answers 0 and must leave the target alone: the name
    // still reads "Acme" below.
    EXPECT_EQ(source.CopyField(999, other, FLD_CONTACT_NAME), 0);
    ASSERT_EQ(other.EndEdit(TRUE), 0);
    CString name;
    ASSERT_EQ(other.GetField(FLD_CONTACT_NAME, name), 0);
    EXPECT_EQ(name, "Acme");

    // A contact whose owner names no user gives no user name.
    ASSERT_EQ(contact.Edit(), 0);
    ASSERT_EQ(contact.SetField(FLD_OWNER, CVaultId(TRUE)), 0);
    ASSERT_EQ(contact.EndEdit(TRUE), 0);
    // The source was made before this edit and reads through its pointer to the contact, so it
    // sees the new owner without being rebuilt.
    EXPECT_EQ(source.GetValue(TAG_USER_NAME, value), -1);
}

}  // namespace
