// The driver's field map from the host's field list, and field references:
// parsing, formatting, and the field ids their values are asked for with.
#include <vector>

#include "test_kit_fixture.h"

namespace {

using namespace wpkit_test;
using standin_wp::Call;

class FieldReferenceTest : public KitTest {
protected:
    // The script gives Phone and 2nd Phone nonzero flags, so their formatted references carry ids,
    // and the other two fields none. Record 7 has no value for field 40, which provides the case
    // of a field without a value.
    void SetUp() override {
        KitTest::SetUp();
        host_->Script(
            "prefixes \"Mine\" \"Label\"\n"
            "field 35 \"Phone\" 1\n"
            "field 36 \"Company\"\n"
            "field 40 \"Last Name\"\n"
            "field 41 \"2nd Phone\" 1\n"
            "record 7 \"ID0000000001\" 35=\"555 0100\" 36=\"Acme\"\n"
            "myrecord 36=\"Own Company\"\n");
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // with a driver that did not initialise.
        ASSERT_EQ(Init(), 0);
    }
    std::vector<std::string> MapNames() const {
        std::vector<std::string> names;
        for (LONG i = 0; i < driver_->GetFieldCount(); ++i) names.push_back(driver_->GetFieldName(i));
        return names;
    }
    // Methods are listed in call order with repeats kept, so a comparison checks both sequence and
    // number of calls.
    std::vector<std::string> HostMethods() const {
        std::vector<std::string> methods;
        for (const Call& c : host_->calls()) methods.push_back(c.method);
        return methods;
    }
};

TEST_F(FieldReferenceTest, TheMapComesFromTheHostsFieldListSortedByName) {
    // Calls recorded during Init are dropped, so the sequence checked below belongs to this load
    // alone.
    host_->ClearCalls();
    driver_->LoadFieldMap(0);
    // The digit sorts before the letters, which puts "2nd Phone" first although the host lists it
    // last.
    EXPECT_EQ(MapNames(), (std::vector<std::string>{"2nd Phone", "Company", "Last Name", "Phone"}));
    EXPECT_EQ(driver_->GetMyRecordPrefixText(), "Mine");
    EXPECT_EQ(driver_->GetFieldLabelPrefixText(), "Label");
    // Four fields take five GetNextField calls, as the last one reports the end of the list.
    EXPECT_EQ(HostMethods(), (std::vector<std::string>{"GetMyRecordPrefix", "GetFieldLabelPrefix", "OpenFieldList",
                                                       "GetNextField", "GetNextField", "GetNextField", "GetNextField",
                                                       "GetNextField", "CloseFieldList"}));
    // Handle 1 came from OpenFieldList and has to reach both the enumeration and the closing call.
    for (const Call& c : host_->CallsOf("GetNextField")) EXPECT_EQ(c.args[0], "1");
    EXPECT_EQ(host_->CallsOf("CloseFieldList")[0].args, std::vector<std::string>{"1"});
    EXPECT_EQ(impl_->CallsOf("OnFieldMapLoaded").size(), 1u);
    // With four entries, index 4 is the first one past the end.
    EXPECT_EQ(driver_->GetFieldName(4), nullptr);
    EXPECT_EQ(driver_->GetFieldName(-1), nullptr);
}

TEST_F(FieldReferenceTest, ReloadingReplacesTheMapAndUsesAGivenList) {
    driver_->LoadFieldMap(0);
    host_->fields = {{50, "Zip", 0}};
    host_->field_list = 9;
    host_->ClearCalls();
    // A nonzero handle is used as given, so OpenFieldList is missing from the calls. The single
    // field takes two GetNextField calls, one for the entry and one for the end.
    driver_->LoadFieldMap(9);
    EXPECT_EQ(MapNames(), std::vector<std::string>{"Zip"});
    EXPECT_EQ(HostMethods(), (std::vector<std::string>{"GetMyRecordPrefix", "GetFieldLabelPrefix", "GetNextField",
                                                       "GetNextField", "CloseFieldList"}));
}

TEST_F(FieldReferenceTest, NoListOrAFailingHostLeavesTheRestUndone) {
    const struct {
        const char* what;
        const char* script;
        std::vector<std::string> methods;
    } cases[] = {
        {"no list", "fieldlist 0", {"GetMyRecordPrefix", "GetFieldLabelPrefix", "OpenFieldList"}},
        {"open fails", "throw OpenFieldList", {"GetMyRecordPrefix", "GetFieldLabelPrefix", "OpenFieldList"}},
        {"enumeration fails",
         "throw GetNextField",
         {"GetMyRecordPrefix", "GetFieldLabelPrefix", "OpenFieldList", "GetNextField"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filling the map first makes the later count of 0 meaningful: it shows that the failed
        // load removed the old entries.
        driver_->LoadFieldMap(0);
        ASSERT_EQ(driver_->GetFieldCount(), 4);
        // The successful load above also notified the implementation, and that record must go
        // before the check that the failing load did not.
        impl_->calls.clear();
        host_->Script(c.script);
        host_->ClearCalls();
        driver_->LoadFieldMap(0);
        EXPECT_EQ(driver_->GetFieldCount(), 0);
        EXPECT_EQ(HostMethods(), c.methods);
        EXPECT_TRUE(impl_->CallsOf("OnFieldMapLoaded").empty());
        // The next row opens with a load that must find four fields again, so the handle and both
        // methods are put back to working answers.
        host_->field_list = 1;
        host_->Fail("OpenFieldList", 0, 0);
        host_->Fail("GetNextField", 0, 0);
    }
}

struct ParseCase {
    std::string text;
    bool look_up;
    LONG result;
    int kind;
    std::string name;
    LONG id;
};

// Rows differ in whether the id comes from the text, the map or neither. "Phone:77" keeps 77 even
// with look-up on, because the map fills in an id just when the text has none. "Phone:35:extra"
// passes with its third part ignored, while "Label:Phone:35:1" has four parts and is refused.
TEST_F(FieldReferenceTest, ParsesReferences) {
    driver_->LoadFieldMap(0);
    const LONG number = FLDREF_NUMBER;
    const ParseCase cases[] = {
        {"Phone", false, 0, FLDKIND_FIELD, "Phone", -1},
        {"Phone", true, 0, FLDKIND_FIELD, "Phone", 35},
        {"Phone:35", false, 0, FLDKIND_FIELD, "Phone", 35},
        {"Phone:77", true, 0, FLDKIND_FIELD, "Phone", 77},
        {"Label:Phone", true, 0, FLDKIND_LABEL, "Phone", 35},
        {"label:Company", false, 0, FLDKIND_LABEL, "Company", -1},
        {"Mine:Company:36", false, 0, FLDKIND_MYRECORD, "Company", 36},
        {"MINE:Last Name", true, 0, FLDKIND_MYRECORD, "Last Name", 40},
        {"Phone:35:extra", false, 0, FLDKIND_FIELD, "Phone", 35},
        {"Phone::35", false, 0, FLDKIND_FIELD, "Phone", 35},
        {"Other", true, 0, FLDKIND_FIELD, "Other", -1},
        {"Label", true, 0, FLDKIND_FIELD, "Label", -1},
        {"2nd Phone", true, 0, FLDKIND_FIELD, "2nd Phone", 41},
        {"12abc", true, 1, FLDKIND_FIELD, "12abc", 12 | number},
        {"Label:12abc:99", false, 1, FLDKIND_LABEL, "12abc", 12 | number},
        {std::string(97, 'x') + ":35", false, 0, FLDKIND_FIELD, std::string(97, 'x'), 3},
        {"a:b:c:d", true, -1, 0, "", -1},
        {"Label:Phone:35:1", true, -1, 0, "", -1},
        {"Phone:0", true, -1, 0, "", -1},
        {"Phone:x", true, -1, 0, "", -1},
        {"", true, -1, 0, "", -1},
        {":", true, -1, 0, "", -1},
        {":::", true, -1, 0, "", -1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The starting values -7 and 1234 match no expected result, so an output that was not
        // written would show up.
        int kind = -7;
        std::string name;
        LONG id = 1234;
        EXPECT_EQ(driver_->ParseFieldReference(c.text, kind, name, id, c.look_up), c.result);
        // After a refusal the outputs carry no promise: "Phone:0" has set kind and name before it
        // fails, while "a:b:c:d" fails earlier.
        if (c.result == -1) continue;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(id, c.id);
    }
}

struct FormatCase {
    std::string name;  // looked up by name
    int kind;
    std::string out;
};

// The output takes its spelling from the map, not from the caller, so "phone" comes out as
// "Phone". A name that is not in the map adds no text, not even the prefix.
TEST_F(FieldReferenceTest, FormatsReferencesThatParseBack) {
    driver_->LoadFieldMap(0);
    const FormatCase cases[] = {
        {"Phone", FLDKIND_FIELD, "Phone:35"},         {"Phone", FLDKIND_LABEL, "Label:Phone:35"},
        {"phone", FLDKIND_MYRECORD, "Mine:Phone:35"}, {"Company", FLDKIND_FIELD, "Company"},
        {"Company", FLDKIND_LABEL, "Label:Company"},  {"Last Name", FLDKIND_MYRECORD, "Mine:Last Name"},
        {"2nd Phone", FLDKIND_FIELD, "2nd Phone:41"}, {"Nothing", FLDKIND_LABEL, ""},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.kind));
        std::string out;
        EXPECT_EQ(driver_->FormatFieldReferenceByName(out, c.name, c.kind), 0);
        EXPECT_EQ(out, c.out);
        if (out.empty()) continue;
        int kind = -1;
        std::string name;
        LONG id = 0;
        // Look-up is on because "Company" is written without an id, which then has to come from
        // the map.
        EXPECT_GE(driver_->ParseFieldReference(out, kind, name, id, true), 0);
        EXPECT_EQ(kind, c.kind);
        // The lower-case "phone" row comes back as "Phone", so the names are compared without
        // regard to case.
        EXPECT_EQ(CompareFieldNames(name, c.name), 0);
        const LONG index = driver_->GetFieldMap().FindName(c.name);
        EXPECT_EQ(id, driver_->GetFieldMap().GetEntry(index)->fieldId);
    }
    // Outside the map the text is left as it was.
    for (LONG index : {-1L, static_cast<long>(driver_->GetFieldCount())}) {
        // Starting with text shows that an index outside the map neither appends to the string nor
        // clears it.
        std::string out = "kept";
        EXPECT_EQ(driver_->FormatFieldReference(out, index, FLDKIND_FIELD), 0);
        EXPECT_EQ(out, "kept");
    }
}

struct ValueCase {
    std::string reference;
    LONG field_id;  // sent to the host; 0: the host is not asked
    LONG result;
    std::string value;
};

TEST_F(FieldReferenceTest, ValuesAreAskedForWithTheKindBits) {
    driver_->LoadFieldMap(0);
    // The label bit makes the LONG negative, so 35 is recorded as -2147483613. "36" starts with a
    // digit and is no field name, so it is sent with the number bit set.
    const ValueCase cases[] = {
        {"Phone", 35, 0, "555 0100"},
        {"company:36", 36, 0, "Acme"},
        {"Label:Phone", static_cast<LONG>(35 | 0x80000000u), 0, "Phone"},
        {"Mine:Company", 36 | 0x40000000, 0, "Own Company"},
        {"Phone:36", 36, 0, "Acme"},  // the id given wins over the map's
        {"36", 36 | 0x20000000, 0, "Acme"},
        {"Last Name", 40, 1, "unchanged"},  // the host has no value
        {"Nothing", 0, -1, "unchanged"},
        {"a:b:c:d", 0, -1, "unchanged"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.reference);
        host_->ClearCalls();
        std::string value = "unchanged";
        EXPECT_EQ(driver_->GetFieldValue(7, c.reference, value), c.result);
        EXPECT_EQ(value, c.value);
        const std::vector<Call> asked = host_->CallsOf("GetFieldValue");
        // Rows with id 0 fail while the reference is being resolved, so the host must not see a
        // call at all.
        if (c.field_id == 0) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        // The last argument is the empty string that the driver allocates and passes by address
        // for the host to fill.
        EXPECT_EQ(asked[0].args, (std::vector<std::string>{"7", std::to_string(c.field_id), ""}));
    }
    host_->Fail("GetFieldValue", -3);
    std::string value = "unchanged";
    // A host result other than 0 is handed on unchanged, so -3 stays distinct from the -1 for a
    // bad reference, and the text is not replaced.
    EXPECT_EQ(driver_->GetFieldValue(7, "Phone", value), -3);
    EXPECT_EQ(value, "unchanged");
}

}  // namespace
