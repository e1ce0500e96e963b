// Field definitions over the real driver: type and length rules, guarded
// setters, the data block and keyed values, stamps; and the formatters.
#include <gtest/gtest.h>

#include <cstring>

#include "strata/strata.h"
#include "strata_driver_test_support.h"
#include "strata_test_support.h"
#include "testkit/manual_clock.h"

namespace {

// Definitions are fetched again through Field or Table after a committed edit or a reopen; no
// pointer from before is used past that point in these tests.
class FieldDefs : public strata_test::RealDriverTest {};

TEST_F(FieldDefs, TypeChangesBringTheirDefaultsAndLengthsAreClamped) {
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(BeginEdit(), 0);
    CDalTableDef* contact = Table(KIND_CONTACT);
    struct Case {
        uint32_t from;
        uint32_t to;
        int length;    // -1: no length
        int decimals;  // checked for the numeric family
    };
    // Fields start with length 33, so 33 in the result means it was kept. 50 is SetType's default
    // for characters, 19 the driver's numeric limit, and 5 or 2 the default decimals. Phone to
    // uppercase gives 50, which shows that a phone number is not of the character family.
    const Case cases[] = {
        {VAL_DATE, VAL_CHARACTER, 50, 0},  {VAL_DATE, VAL_NUMERIC, 19, 5},        {VAL_DATE, VAL_CURRENCY, 19, 2},
        {VAL_PHONE, VAL_UPPERCASE, 50, 0}, {VAL_CHARACTER, VAL_UPPERCASE, 33, 0},  // the same family keeps its length
        {VAL_CHARACTER, VAL_DATE, -1, 0},  {VAL_CHARACTER, VAL_TIME, -1, 0},
    };
    for (const Case& c : cases) {
        // A new field for each case matters: SetType and SetLength leave local flags behind, and a
        // length set in one case would suppress the default in the next.
        CDalFieldDef* f = contact->AddField("Changing", static_cast<int>(c.from), 33, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->SetType(static_cast<int>(c.to)), 0);
        EXPECT_EQ(f->GetType(), static_cast<int>(c.to));
        EXPECT_EQ(f->GetLength(), c.length) << std::hex << c.from << " to " << c.to;
        // Decimals are compared for numeric targets only; the zeros in the other rows are fillers.
        if (VaultValueType(c.to) == VAL_NUMERIC) {
            EXPECT_EQ(f->GetDecimals(), c.decimals) << std::hex << c.to;
        }
        EXPECT_EQ(contact->RemoveField(f), 0);
    }

    // A length or decimals set before the type change stay (the driver keeps
    // no decimals for a character field, so they stay 0).
    CDalFieldDef* set = contact->AddField("Set first", static_cast<int>(VAL_CHARACTER), 10, 0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->SetLength(7), 0);
    EXPECT_EQ(set->SetDecimals(1), 0);
    // Both flags are set by now, so neither the length 19 nor the 5 decimals of a numeric field is
    // brought in.
    EXPECT_EQ(set->SetType(static_cast<int>(VAL_NUMERIC)), 0);
    EXPECT_EQ(set->GetDecimals(), 0);
    EXPECT_EQ(set->GetLength(), 7);

    CDalFieldDef* text = contact->AddField("Long", static_cast<int>(VAL_CHARACTER), 10, 0);
    // 300 is cut to the driver's character limit of 254 and still reported as success; 12 lies
    // below the limit and is stored as given.
    EXPECT_EQ(text->SetLength(300), 0);
    EXPECT_EQ(text->GetLength(), 254);
    EXPECT_EQ(text->SetLength(12), 0);
    EXPECT_EQ(text->GetLength(), 12);
    CDalFieldDef* number = contact->AddField("Count", static_cast<int>(VAL_NUMERIC), 30, 0);
    // The numeric limit differs from the character one: 40 becomes 19.
    EXPECT_EQ(number->SetLength(40), 0);
    EXPECT_EQ(number->GetLength(), 19);
    CDalFieldDef* date = contact->AddField("When", static_cast<int>(VAL_DATE), 0, 0);
    // SetLength answers 0 for a date without doing anything. Equal flags prove that it did not
    // mark a length as set, which would later keep a change to characters from getting its default
    // of 50.
    const int32_t localBefore = static_cast<CDalStdFieldDef*>(date)->GetLocalFlags();
    EXPECT_EQ(date->SetLength(30), 0);
    EXPECT_EQ(static_cast<CDalStdFieldDef*>(date)->GetLocalFlags(), localBefore);
    EXPECT_EQ(date->GetLength(), -1);
    ASSERT_EQ(EndEdit(FALSE), 0);

    // A standard field may not leave its family: the driver refuses.
    EXPECT_EQ(Field(KIND_CONTACT, 71)->GetLength(), -1);  // a date field
    ASSERT_EQ(BeginEdit(), 0);
    // SetType returns the driver's refusal before it applies any default, and GetType asks the
    // driver, so the field is still a date.
    EXPECT_EQ(Field(KIND_CONTACT, 71)->SetType(static_cast<int>(VAL_CHARACTER)), DAL_DUPLICATE);
    EXPECT_EQ(Field(KIND_CONTACT, 71)->GetType(), static_cast<int>(VAL_DATE));
    ASSERT_EQ(EndEdit(FALSE), 0);
}

TEST_F(FieldDefs, GuardedSettersNeedADefinitionEdit) {
    ASSERT_EQ(Create(), 0);
    CDalStdFieldDef* company = Field(KIND_CONTACT, FLD_CONTACT_COMPANY);
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->GetOwnerDatabase(), nullptr);

    // The calls run while the list is being built, outside any edit, so the loop below merely
    // compares the collected results.
    const auto refusals = {
        company->SetAttr0(TRUE),      company->SetAttr1(TRUE),
        company->SetAttr2(TRUE),      company->SetEntryRule(ENTRY_REQUIRED),
        company->SetListMode(2),      company->SetDefaultText("x"),
        company->SetFormatText("@@"), company->SetFirstPath("a"),
        company->SetSecondPath("b"),
    };
    for (int status : refusals) EXPECT_EQ(status, DAL_NOT_EDITABLE);
    // The refusal is also recorded as the shared last status, because the guarded setters return
    // through SetStatus.
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NOT_EDITABLE);
    EXPECT_EQ(company->IsAttr0(), 0);
    EXPECT_EQ(company->GetEntryRule(), ENTRY_NONE);
    EXPECT_TRUE(company->GetDefaultText().IsEmpty());
    // Stamp setters answer with a BOOL, so 0 means refused here, while for the setters above 0
    // means success.
    EXPECT_EQ(company->SetDefinitionStamp(CBedrockTimeStamp(5)), 0);

    // A computed field answers with the defaults.
    CDalFieldDef* computed = Table(KIND_CONTACT)->GetFieldDef(500);
    ASSERT_NE(computed, nullptr);
    // The failed cast shows that the base class answers the calls below, not the driver-backed
    // field.
    EXPECT_EQ(dynamic_cast<CDalStdFieldDef*>(computed), nullptr);
    EXPECT_EQ(computed->SetAttr0(TRUE), DAL_NONE);
    EXPECT_EQ(computed->SetListMode(1), DAL_NONE);
    EXPECT_EQ(computed->SetDefaultText("x"), DAL_NONE);
    EXPECT_EQ(computed->SetDropDownList(CDalListItemArray(), 0), DAL_NONE);
    EXPECT_EQ(computed->GetType(), static_cast<int>(VAL_DATE));
    EXPECT_STREQ(computed->GetName(), "Create Date");
    EXPECT_EQ(computed->GetLength(), -1);
    EXPECT_EQ(computed->GetDecimals(), -1);

    ASSERT_EQ(BeginEdit(), 0);
    EXPECT_EQ(company->SetAttr0(TRUE), 0);
    EXPECT_EQ(company->IsAttr0(), -1);  // -1, not 1
    EXPECT_EQ(company->SetAttr2(TRUE), 0);
    EXPECT_EQ(company->SetEntryRule(ENTRY_DROPDOWN_ONLY), 0);
    EXPECT_EQ(company->SetDefaultText("Acme"), 0);
    EXPECT_EQ(company->SetFormatText(">@@@@@@@@@@@@@@@@@@@@"), 0);
    EXPECT_EQ(company->SetFirstPath("C:\\letters\\first.doc"), 0);
    EXPECT_EQ(company->SetSecondPath("C:\\letters\\second.doc"), 0);
    // Set in the same edit that changes attributes, so EndEdit would otherwise replace it with the
    // current time.
    EXPECT_EQ(company->SetDefinitionStamp(CBedrockTimeStamp(1234)), 1);
    // The internal id field has no right to a data block: the driver refuses
    // and the definition keeps what the driver holds.
    CDalStdFieldDef* id = Field(KIND_CONTACT, FLD_UNIQUE_ID);
    EXPECT_EQ(id->SetAttr0(TRUE), DAL_DUPLICATE);
    EXPECT_EQ(id->IsAttr0(), 0);
    ASSERT_EQ(EndEdit(TRUE), 0);

    // The first pass reads the definitions after the commit, the second after a reopen, so the
    // same checks cover the stored form as well.
    for (int pass = 0; pass < 2; ++pass) {
        company = Field(KIND_CONTACT, FLD_CONTACT_COMPANY);
        EXPECT_EQ(company->IsAttr0(), -1) << pass;
        EXPECT_EQ(company->IsAttr1(), -1);  // a new database sets it
        EXPECT_EQ(company->IsAttr2(), -1);
        // With attributes 0, 1 and 2 on, the low bits are 0x07. Finish then adds 0x200 for bit
        // 0x02 and leaves out 0x1000 because bit 0x04 is set.
        EXPECT_EQ(company->GetFlags() & 0x1000, 0);  // attribute 2 keeps it out of synchronisation
        EXPECT_EQ(company->GetFlags() & 0x200, 0x200);
        EXPECT_EQ(company->GetEntryRule(), ENTRY_DROPDOWN_ONLY);
        CString rule;
        EXPECT_STREQ(company->GetEntryRuleText(rule), "Only from drop-down");
        EXPECT_STREQ(company->GetDefaultText(), "Acme");
        EXPECT_STREQ(company->GetFirstPath(), "C:\\letters\\first.doc");
        EXPECT_STREQ(company->GetSecondPath(), "C:\\letters\\second.doc");
        CBedrockTimeStamp stamp;
        // 1234 survived the end of the edit: an explicit stamp wins over the edit's time.
        EXPECT_EQ(company->GetDefinitionStamp(stamp).GetValue(), 1234u);
        // The format text makes the field's text formatter.
        ASSERT_NE(company->GetFormatter(), nullptr);
        CVaultValue value;
        // The format's leading > turns the text into capitals, and its unused places add no
        // padding.
        value.SetString("acme ltd");
        CString shown;
        EXPECT_TRUE(company->FormatValue(value, shown, nullptr));
        EXPECT_STREQ(shown, "ACME LTD");
        // Reopening after the second pass would serve no check.
        if (pass == 0) {
            ASSERT_EQ(Reopen(), 0);
        }
    }
}

TEST_F(FieldDefs, DataBlockKeepsBitsItDoesNotKnow) {
    ASSERT_EQ(Create(), 0);
    CDalStdFieldDef* city = Field(KIND_CONTACT, FLD_CONTACT_CITY);
    CVaultFieldDefinition* driverField = city->GetDriverField();
    ASSERT_EQ(BeginEdit(), 0);
    uint8_t block[16];
    // Writes through the driver field, past the definition's setters, to plant bits that no setter
    // can produce. The first word becomes 0x7F2.
    BedrockPutLong(block, 0x7F0 | 0x02);  // attribute 1 and bits of another version
    BedrockPutLong(block + 4, 0x12345678);
    BedrockPutLong(block + 8, ENTRY_PROTECTED);
    BedrockPutLong(block + 12, 9);
    ASSERT_EQ(driverField->SetListData(block, 16), 0);
    ASSERT_EQ(EndEdit(TRUE), 0);

    // The old object still holds the words it loaded earlier. A setter on it would write those
    // back over the planted block, so the definition has to be fetched again first.
    city = Field(KIND_CONTACT, FLD_CONTACT_CITY);
    EXPECT_EQ(city->GetEntryRule(), ENTRY_PROTECTED);
    EXPECT_EQ(city->GetListMode(), 9);
    ASSERT_EQ(BeginEdit(), 0);
    // 0x7F2 becomes 0x7F3 here and 0x7F1 after the next line; the bits of 0x7F0 must come through
    // both writes.
    EXPECT_EQ(city->SetAttr0(TRUE), 0);
    EXPECT_EQ(city->SetAttr1(FALSE), 0);
    ASSERT_EQ(EndEdit(TRUE), 0);

    int length = 16;
    // Clearing the buffer keeps the planted bytes from satisfying the checks if the driver
    // returned nothing.
    std::memset(block, 0, sizeof block);
    ASSERT_EQ(Field(KIND_CONTACT, FLD_CONTACT_CITY)->GetDriverField()->GetListData(block, &length), 0);
    ASSERT_EQ(length, 16);
    EXPECT_EQ(BedrockGetLong(block), 0x7F0 | 0x01);
    // The reserved word has no setter in this test and must return exactly as planted, since a
    // block is rewritten as a whole.
    EXPECT_EQ(BedrockGetLong(block + 4), 0x12345678);
    EXPECT_EQ(BedrockGetLong(block + 8), ENTRY_PROTECTED);
    EXPECT_EQ(BedrockGetLong(block + 12), 9);
}

TEST_F(FieldDefs, KeyedValuesHaveTheirForms) {
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(BeginEdit(), 0);
    CDalStdFieldDef* zip = Field(KIND_CONTACT, FLD_CONTACT_ZIP);
    ASSERT_EQ(zip->SetDefaultText("98101"), 0);
    ASSERT_EQ(zip->SetFirstPath("p"), 0);
    ASSERT_EQ(EndEdit(TRUE), 0);
    zip = Field(KIND_CONTACT, FLD_CONTACT_ZIP);

    // Key 1: four framework strings.
    CBedrockBuffer value;
    ASSERT_EQ(zip->GetDriverField()->GetValue(DAL_FIELD_KEY_TEXTS, value), 0);
    // A length byte precedes each string: default text, empty format text, first path, empty
    // second path, 10 bytes in all. The literal is split because "\x05" directly followed by 98101
    // would be read as one long hex escape.
    const char texts[] =
        "\x05"
        "98101"
        "\x00"
        "\x01"
        "p"
        "\x00";
    // The compiler's terminating zero is not part of the stored value, hence the minus one.
    ASSERT_EQ(value.GetLength(), sizeof texts - 1);
    EXPECT_EQ(std::memcmp(value.GetData(), texts, value.GetLength()), 0);

    // Key 4096: version 1, then the two stamps.
    ASSERT_EQ(zip->GetDriverField()->GetValue(DAL_FIELD_KEY_STAMPS, value), 0);
    // Four bytes each for the version, the definition stamp and the list stamp.
    ASSERT_EQ(value.GetLength(), 12u);
    EXPECT_EQ(BedrockGetLong(value.GetData()), 1);
    CBedrockTimeStamp definition, list;
    EXPECT_EQ(static_cast<DWORD>(BedrockGetLong(value.GetData() + 4)), zip->GetDefinitionStamp(definition).GetValue());
    EXPECT_EQ(static_cast<DWORD>(BedrockGetLong(value.GetData() + 8)), zip->GetListStamp(list).GetValue());
    // The edit changed a stored value, not the attributes or the data block.
    EXPECT_EQ(definition.GetValue(), 0u);
    EXPECT_NE(list.GetValue(), 0u);

    // Keys 2 to 4: the list's archive form; an empty list is an empty value.
    CDalListItemArray items;
    items.Add(CDalListItem("98101", ""));
    items.Add(CDalListItem("98102", "Seattle"));
    // No edit is open here: unlike the guarded setters, a list is accepted at any time.
    ASSERT_EQ(zip->SetDropDownList(items, 1), 0);
    ASSERT_EQ(zip->GetDriverField()->GetValue(DAL_FIELD_KEY_LIST0 + 1, value), 0);
    // A four-byte count with the low byte first, then two length-prefixed strings per item: 4 + 6
    // + 1 + 6 + 8 = 25 bytes. The empty second string of the first item takes a single zero byte.
    const char listBytes[] =
        "\x02\x00\x00\x00"
        "\x05"
        "98101"
        "\x00"
        "\x05"
        "98102"
        "\x07"
        "Seattle";
    ASSERT_EQ(value.GetLength(), sizeof listBytes - 1);
    EXPECT_EQ(std::memcmp(value.GetData(), listBytes, value.GetLength()), 0);
    CDalListItemArray back;
    // The stale item proves that reading replaces the array's contents and does not append: two
    // items come back, not three.
    back.Add(CDalListItem("stale", ""));
    EXPECT_EQ(zip->GetDropDownList(back, 1), 0);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[1], items[1]);
    EXPECT_TRUE(zip->HasDropDownList(1));
    // A slot that was not stored answers DAL_ABSENT, and the two items from the previous read are
    // gone.
    EXPECT_EQ(zip->GetDropDownList(back, 2), DAL_ABSENT);
    EXPECT_EQ(back.GetSize(), 0);

    ASSERT_EQ(zip->SetDropDownList(CDalListItemArray(), 1), 0);
    // An emptied slot differs from an absent one: it has no value to report, yet reading it
    // succeeds with an empty list.
    EXPECT_FALSE(zip->HasDropDownList(1));
    EXPECT_EQ(zip->GetDropDownList(back, 1), 0);
    EXPECT_EQ(back.GetSize(), 0);
}

TEST_F(FieldDefs, AListStampMovesAtOnceOutsideAnEdit) {
    testkit::ManualClock clock(1'000'000, 1'700'000'000);
    // Installed before the database is created, so that stamps made during creation come from this
    // clock too.
    testkit::ScopedManualClock installed(clock);
    ASSERT_EQ(Create(), 0);
    CDalTableDef* contact = Table(KIND_CONTACT);
    CBedrockTimeStamp newest;
    const DWORD before = contact->GetNewestListStamp(newest).GetValue();
    // Only an upper bound: creation may leave stamps at zero or at the clock's time, but not
    // later.
    EXPECT_LE(before, 1'700'000'000u);

    clock.AdvanceSeconds(600);
    CDalListItemArray items;
    items.Add(CDalListItem("Seattle", ""));
    ASSERT_EQ(Field(KIND_CONTACT, 82)->SetDropDownList(items, 0), 0);
    // 1,700,000,000 plus the 600 seconds advanced. The table's newest stamp follows the field's
    // without an edit.
    EXPECT_EQ(contact->GetNewestListStamp(newest).GetValue(), 1'700'000'600u);
    CBedrockTimeStamp own;
    EXPECT_EQ(Field(KIND_CONTACT, 82)->GetListStamp(own).GetValue(), 1'700'000'600u);

    // It is stored with the list, so a reopen reads it back.
    ASSERT_EQ(Reopen(), 0);
    EXPECT_EQ(Field(KIND_CONTACT, 82)->GetListStamp(own).GetValue(), 1'700'000'600u);
    EXPECT_EQ(Table(KIND_CONTACT)->GetNewestListStamp(newest).GetValue(), 1'700'000'600u);

    // Inside an edit the stamp waits for the edit's end, and an explicit stamp wins.
    clock.AdvanceSeconds(60);
    ASSERT_EQ(BeginEdit(), 0);
    ASSERT_EQ(Field(KIND_CONTACT, 82)->SetDropDownList(items, 1), 0);
    // The list itself is already set, but inside an edit its stamp still shows the earlier time.
    EXPECT_EQ(Field(KIND_CONTACT, 82)->GetListStamp(own).GetValue(), 1'700'000'600u);
    ASSERT_EQ(Field(KIND_CONTACT, 83)->SetDropDownList(items, 0), 0);
    EXPECT_EQ(Field(KIND_CONTACT, 83)->SetListStamp(CBedrockTimeStamp(42)), 1);
    ASSERT_EQ(EndEdit(TRUE), 0);
    // Another 60 seconds give 660. Slot 1 was changed this time, yet the same stamp moves, as a
    // field has one list stamp for its slots.
    EXPECT_EQ(Field(KIND_CONTACT, 82)->GetListStamp(own).GetValue(), 1'700'000'660u);
    // 42 is far older than the edit's time and is kept nevertheless; stamps are not forced to
    // grow.
    EXPECT_EQ(Field(KIND_CONTACT, 83)->GetListStamp(own).GetValue(), 42u);
}

TEST_F(FieldDefs, FieldsWithoutStampsGetZeroStampsAtTheirFirstLoad) {
    ASSERT_EQ(Create(), 0);
    CDalStdFieldDef* title = Field(KIND_CONTACT, FLD_CONTACT_TITLE);
    EXPECT_EQ(title->GetDriverField()->HasValue(DAL_FIELD_KEY_STAMPS), 1);
    CBedrockBuffer value;
    // ReadStamps found no stamps when this field was loaded and stored its own, still zero, so the
    // driver now has a full 12-byte value.
    ASSERT_EQ(Field(KIND_CONTACT, 1)->GetDriverField()->GetValue(DAL_FIELD_KEY_STAMPS, value), 0);
    ASSERT_EQ(value.GetLength(), 12u);
    // The stamps start at offset 4, behind the version.
    EXPECT_EQ(BedrockGetLong(value.GetData() + 4), 0);
    EXPECT_EQ(BedrockGetLong(value.GetData() + 8), 0);
}

// ------------------------------------------------------------------ formatters

class Formatters : public strata_test::StrataTest {};

TEST_F(Formatters, TextFormatterNeedsAFormatText) {
    CVaultValue value;
    value.SetString("2065551234");
    // A marker text: a refused conversion must leave the caller's string as it was.
    CString out = "as given";
    CDalTextFormatter empty("");
    EXPECT_FALSE(empty.Convert(value, out));
    EXPECT_STREQ(out, "as given");
    CDalTextFormatter phone("(###) ###-####");
    EXPECT_TRUE(phone.Convert(value, out));
    EXPECT_STREQ(out, "(206) 555-1234");
    // The same digits given as a number take the same format as the text.
    EXPECT_TRUE(phone.ConvertCode(2065551234, out));
    EXPECT_STREQ(out, "(206) 555-1234");

    // A value that points at the caller's text is read through it.
    CString mine = "4255550000";
    CVaultValue ref;
    // The value refers to the string instead of holding a copy, so the string must outlive it. The
    // type is set afterwards to make it read as character data.
    ref.SetTextRef(&mine);
    ref.SetType(VAL_CHARACTER);
    EXPECT_TRUE(phone.Convert(ref, out));
    EXPECT_STREQ(out, "(425) 555-0000");

    // Copies share the object; it lives while one of them does.
    auto* copy = new CDalTextFormatter(phone);
    // Equal pointers show that copying shares the underlying formatter and does not clone it.
    EXPECT_EQ(copy->GetFormatter(), phone.GetFormatter());
    {
        CDalTextFormatter other("@");
        // Assignment gives up the object made for "@" and joins the shared one. Leaving the block
        // then drops one of three users, which must not destroy it.
        other = *copy;
        EXPECT_EQ(other.GetFormatter(), phone.GetFormatter());
    }
    delete copy;
    // Both other users are gone by now, so this conversion fails if one of them took the shared
    // object along.
    EXPECT_TRUE(phone.Convert(value, out));
}

TEST_F(Formatters, DatesAndNumbers) {
    CVaultValue when;
    when.SetDateTime(CBedrockDateTime(2026, 3, 4, 14, 30, 0));
    CString out;
    CDalDateFormatter date(2);
    EXPECT_TRUE(date.Convert(when, out));
    EXPECT_STREQ(out, "2026-03-04 2:30 PM");
    // Eight digits are a date alone and show no time; the twelve digits below add 0915 and so 9:15
    // AM.
    EXPECT_TRUE(date.FormatDateText("20261231", out));
    EXPECT_STREQ(out, "2026-12-31");
    EXPECT_TRUE(date.FormatDateText("202612310915", out));
    EXPECT_STREQ(out, "2026-12-31 9:15 AM");
    // Text that is no date still counts as converted, with an empty result in place of the old
    // content.
    EXPECT_TRUE(date.FormatDateText("not a date", out));
    EXPECT_STREQ(out, "");

    CDalDateRangeFormatter range(0);
    EXPECT_TRUE(range.Convert(when, out));
    EXPECT_STREQ(out, "3/4/2026 2:30 PM");
    // 45 is a duration in minutes: 2:30 PM plus 45 gives 3:15 PM, and the date is not repeated.
    EXPECT_TRUE(range.FormatDate(CBedrockDateTime(2026, 3, 4, 14, 30, 0), out, 45));
    EXPECT_STREQ(out, "3/4/2026 2:30 PM - 3:15 PM");

    CVaultValue number;
    number.SetString("1234.5", VAL_NUMERIC);
    CDalNumberFormatter two(BedrockGetNumberFormat(2));
    EXPECT_TRUE(two.Convert(number, out));
    EXPECT_STREQ(out, "1,234.50");
    EXPECT_TRUE(two.FormatLong(7, out));
    EXPECT_STREQ(out, "7.00");
    // Parsing drops the grouping comma but keeps the digits as written, including the trailing
    // zero.
    EXPECT_TRUE(two.ParseNumber("1,234.50", out));
    EXPECT_STREQ(out, "1234.50");
    CDalNumberFormatter2 money(1);
    EXPECT_TRUE(money.Convert(number, out));
    EXPECT_STREQ(out, "$1,234.50");
    // "$5.00" has five characters, so three leading blanks fill the width of 8.
    EXPECT_TRUE(money.FormatNumberWidth("5", out, 8));
    EXPECT_STREQ(out, "   $5.00");
}

class FormatValueHost : public strata_test::RealDriverTest {};

TEST_F(FormatValueHost, FieldFormattersAndTheHostsConversion) {
    ASSERT_EQ(Create(), 0);
    // Numeric fields get a number formatter of their decimals; others none.
    ASSERT_EQ(BeginEdit(), 0);
    CDalFieldDef* amount = Table(KIND_CONTACT)->AddField("Amount", static_cast<int>(VAL_NUMERIC), 10, 0);
    ASSERT_NE(amount, nullptr);
    // The formatter made when the field was added used 0 decimals. The fetch after the commit is
    // what yields one with 3.
    ASSERT_EQ(amount->SetDecimals(3), 0);
    ASSERT_EQ(EndEdit(TRUE), 0);
    // The added field is reached by id 1000.
    amount = Table(KIND_CONTACT)->GetFieldDef(1000);
    ASSERT_NE(amount->GetFormatter(), nullptr);
    CVaultValue number;
    number.SetString("12345.6789", VAL_NUMERIC);
    CString out;
    EXPECT_TRUE(amount->FormatValue(number, out, nullptr));
    // Three decimals round .6789 to .679, which tells this formatter from the default one with 2
    // or 5.
    EXPECT_STREQ(out, "12,345.679");
    CDalNumberFormatter2 plain(2);
    EXPECT_TRUE(amount->FormatValue(number, out, &plain));  // the given formatter goes first
    // Rounded to a whole number and without grouping, unlike the field's own formatter, so the two
    // cannot be confused.
    EXPECT_STREQ(out, "12346");

    // Without a formatter the host converts: initial capitals for 0x30001.
    CDalFieldDef* name = Table(KIND_CONTACT)->GetFieldDef(FLD_CONTACT_NAME);
    ASSERT_EQ(name->GetFormatter(), nullptr);
    CVaultValue text;
    // The host capitalises after a space but not after the apostrophe, so "o'neil" gives "O'neil".
    text.SetString("ann o'neil", VAL_INITIAL_CAPS);
    EXPECT_TRUE(name->FormatValue(text, out, nullptr));
    EXPECT_STREQ(out, "Ann O'neil");
    host.SetDatabase(nullptr);
    // Without a table definition there is no database and so no host to ask. A character field
    // also has no formatter here, which leaves nothing that could convert.
    CDalSysFieldDef orphan(nullptr, VAL_CHARACTER, 1, "x", 0);
    out = "as given";
    EXPECT_FALSE(orphan.FormatValue(text, out, nullptr));
    // Links the host again, so the fixture is torn down in the state it was set up in.
    host.SetDatabase(db.get());
}

}  // namespace
