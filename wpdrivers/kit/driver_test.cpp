// The driver automation object: the fourteen methods through its dispatch
// interface, the host's attachment, and the host's callbacks with their
// defaults when the host fails.
#include <functional>
#include <string>
#include <vector>

#include "test_kit_fixture.h"
#include "wpkit/host_dispatch.h"

namespace {

using namespace wpkit_test;
using standin_wp::Call;

// One row of the forwarding test: a call made through the dispatch interface and what the
// implementation must see of it.
struct ForwardCase {
    const char* what;
    std::function<LONG(COleDispatchDriver&)> invoke;
    // The op name in here is also the key under which impl_result is stored before the call.
    ImplCall expected;
    LONG impl_result;
    // Not always impl_result: the field map update turns 9 into 0 and fill template turns -3 into
    // 0, while the other rows hand the implementation's answer straight back.
    LONG answer;
};

// Calls a method that takes one string by reference. The string belongs to this function and is
// freed after the call, so the driver has to copy whatever it wants to keep.
LONG WithPath(COleDispatchDriver& d, DISPID id, const char* path) {
    BSTR text = ole::AllocAnsi(path);
    LONG r = 0;
    d.InvokeHelper(id, DISPATCH_METHOD, VT_I4, &r, VTS_PBSTR, &text);
    SysFreeString(text);
    return r;
}

// Calls a method without arguments and hands back its LONG answer.
LONG Plain(COleDispatchDriver& d, DISPID id) {
    LONG r = 0;
    d.InvokeHelper(id, DISPATCH_METHOD, VT_I4, &r, VTS_NONE);
    return r;
}

// Every row stores a result in the implementation, makes the call from the client's side, and then
// compares both the answer and the single call recorded. The results differ from row to row, so an
// answer left over from another row would show.
TEST_F(KitTest, EveryMethodReachesTheImplementationWithItsArguments) {
    ASSERT_EQ(Init(), 0);
    VARIANT name;
    VARIANT number;
    VARIANT array;
    VariantInit(&name);
    VariantInit(&number);
    name.vt = VT_BSTR;
    name.bstrVal = ole::AllocAnsi("Fax");
    number.vt = VT_I4;
    number.lVal = 42;
    CVariantHelper bytes;
    ASSERT_TRUE(bytes.CreateByteArray(3));
    // This copies the VARIANT only, not the array in it. The helper still owns the array and frees
    // it, so this copy must never be cleared.
    array = *bytes.Get();
    const ForwardCase cases[] = {
        {"update field map",
         [](COleDispatchDriver& d) {
             LONG r = 0;
             d.InvokeHelper(WPDDISP_UPDATEFIELDIDTONAMEMAP, DISPATCH_METHOD, VT_I4, &r, VTS_I4, 0);
             return r;
         },
         {"OnFieldMapLoaded", {}},
         9,
         0},
        {"new template",
         [](COleDispatchDriver& d) { return Plain(d, WPDDISP_NEWTEMPLATE); },
         {"NewTemplate", {}},
         5,
         5},
        {"fill template",
         [](COleDispatchDriver& d) {
             BSTR path = ole::AllocAnsi("C:\\T\\letter.adt");
             BSTR comment = ole::AllocAnsi("sent today");
             LONG r = 0;
             // The destination is recorded as a number, so WPDEST_FAX appears as "8" in the
             // expected arguments.
             d.InvokeHelper(WPDDISP_FILLTEMPLATE, DISPATCH_METHOD, VT_I4, &r, VTS_PBSTR VTS_I4 VTS_I4 VTS_PBSTR, &path,
                            7, WPDEST_FAX, &comment);
             SysFreeString(path);
             SysFreeString(comment);
             return r;
         },
         {"FillTemplate", {"C:\\T\\letter.adt", "7", "8", "sent today"}},
         -3,
         0},
        {"edit file",
         [](COleDispatchDriver& d) { return WithPath(d, WPDDISP_EDITFILE, "C:\\D\\a.doc"); },
         {"EditDocument", {"C:\\D\\a.doc"}},
         11,
         11},
        {"new document",
         [](COleDispatchDriver& d) { return Plain(d, WPDDISP_NEWDOCUMENT); },
         {"NewDocument", {}},
         12,
         12},
        {"set printer driver",
         [&](COleDispatchDriver& d) {
             LONG r = 0;
             // Three kinds of VARIANT go in: the string arrives as it is, the number 42 as "42",
             // and the byte array, which has no text form here, as an empty string.
             d.InvokeHelper(WPDDISP_SETPRINTERDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_VARIANT VTS_VARIANT VTS_VARIANT,
                            &name, &number, &array);
             return r;
         },
         {"SetPrinterDriver", {"Fax", "42", ""}},
         13,
         13},
        {"restore printer driver",
         [](COleDispatchDriver& d) { return Plain(d, WPDDISP_RESTOREPRINTERDRIVER); },
         {"RestorePrinterDriver", {}},
         14,
         14},
        {"print file",
         [&](COleDispatchDriver& d) {
             LONG r = 0;
             VARIANT path;
             VariantInit(&path);
             // The path comes as a reference to a BSTR inside a VARIANT, so the driver has to
             // follow pbstrVal to get at it. The string must therefore live until the call is
             // over.
             path.vt = VT_BSTR | VT_BYREF;
             BSTR text = ole::AllocAnsi("C:\\D\\a.doc");
             path.pbstrVal = &text;
             d.InvokeHelper(WPDDISP_PRINTFILE, DISPATCH_METHOD, VT_I4, &r, VTS_VARIANT, &path);
             SysFreeString(text);
             return r;
         },
         {"PrintFile", {"C:\\D\\a.doc"}},
         15,
         15},
        {"close driver", [](COleDispatchDriver& d) { return Plain(d, WPDDISP_CLOSEDRIVER); }, {"Close", {}}, 7, 7},
    };
    // Closing the driver is the last row because it lets the host go, and the rows before it
    // should run with the host attached.
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The first clearing also drops the calls recorded while the driver was started by Init.
        impl_->calls.clear();
        impl_->results[c.expected.op] = c.impl_result;
        EXPECT_EQ(c.invoke(client_), c.answer);
        // This must be an ASSERT, as the next line reads element 0.
        ASSERT_EQ(impl_->calls.size(), 1u);
        EXPECT_EQ(impl_->calls[0], c.expected);
    }
    (void)VariantClear(&name);  // the array stays with its helper
}

TEST_F(KitTest, InitPassesTheNameAndFlags) {
    EXPECT_EQ(Init(0x06, "Zel Contacts"), 0);
    // CallsOf picks out the one operation, since the implementation has recorded its own
    // Initialize as well.
    EXPECT_EQ(impl_->CallsOf("Init"), (std::vector<ImplCall>{{"Init", {"Zel Contacts"}}}));
    EXPECT_EQ(driver_->GetFlags(), 0x06u);
    EXPECT_TRUE(driver_->HasHost());
    EXPECT_EQ(OtherRefs(host_), 1u);  // the driver's
}

// One way for the implementation's Init to end, and what becomes of the host afterwards.
struct InitCase {
    const char* what;
    LONG init_result;
    bool init_throws;
    LONG answer;
    // Checked twice, through HasHost and through the reference count, so a pointer dropped without
    // its Release would be noticed.
    bool keeps_host;
};

// A refusal such as -5 is passed back and the host is released. An exception is answered with -1,
// yet the host stays attached until the driver is closed.
TEST_F(KitTest, InitKeepsTheHostOnlyWhenItSucceedsOrThrows) {
    const InitCase cases[] = {
        {"success", 0, false, 0, true},
        {"failure", -5, false, -5, false},
        {"exception", 0, true, -1, true},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // In the exception row this 0 is never returned, because the throw comes instead.
        impl_->results["Init"] = c.init_result;
        impl_->throws = c.init_throws ? "Init" : "";
        EXPECT_EQ(Init(), c.answer);
        EXPECT_EQ(driver_->HasHost(), c.keeps_host);
        EXPECT_EQ(OtherRefs(host_), c.keeps_host ? 1u : 0u);
        impl_->throws.clear();
        // The close answers 0 even after the failed start, when no host is attached, and brings
        // the reference count back to 0 for the next row.
        EXPECT_EQ(CallDriver(WPDDISP_CLOSEDRIVER), 0);
        EXPECT_FALSE(driver_->HasHost());
        EXPECT_EQ(OtherRefs(host_), 0u);
    }
}

// With a null host the call still succeeds and the flags are taken over, but the implementation's
// Init is not called.
TEST_F(KitTest, InitWithoutAHostStoresTheFlagsOnly) {
    // -9 is a value the driver does not answer here, so the 0 below must have been written by the
    // call.
    LONG r = -9;
    BSTR text = ole::AllocAnsi("Zel");
    client_.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                         static_cast<IDispatch*>(nullptr), 0x04, &text);
    SysFreeString(text);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(driver_->GetFlags(), 0x04u);
    EXPECT_FALSE(driver_->HasHost());
    EXPECT_TRUE(impl_->CallsOf("Init").empty());
}

TEST_F(KitTest, DescriptionsVersionAndFlags) {
    // Calls a method that fills two strings. One starts with old text and the other as null, to
    // show that both are replaced; whatever they hold after the call is freed here.
    auto two = [&](DISPID id) {
        BSTR a = ole::AllocAnsi("old");
        BSTR b = nullptr;
        LONG r = -9;
        client_.InvokeHelper(id, DISPATCH_METHOD, VT_I4, &r, VTS_PBSTR VTS_PBSTR, &a, &b);
        std::string out = std::to_string(r) + " " + ole::ToAnsi(a) + "|" + ole::ToAnsi(b);
        SysFreeString(a);
        SysFreeString(b);
        return out;
    };
    EXPECT_EQ(two(WPDDISP_GETTEMPLATEFILEEXT), "0 ADT|Test Template");
    EXPECT_EQ(two(WPDDISP_GETWPDOCUMENTEXT), "0 DOC|Test Document");

    BSTR name = ole::AllocAnsi("x");
    LONG version = 0;
    client_.InvokeHelper(WPDDISP_GETDRIVERVERSION, DISPATCH_METHOD, VT_I4, &version, VTS_PBSTR, &name);
    EXPECT_EQ(version, 304);
    EXPECT_EQ(ole::ToAnsi(name), "Test WP-Driver");
    SysFreeString(name);

    LONG r = -9;
    client_.InvokeHelper(WPDDISP_UPDATEFLAGS, DISPATCH_METHOD, VT_I4, &r, VTS_I4, 0x0C);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(driver_->GetFlags(), 0x0Cu);
    // Nothing of this reaches the implementation beyond its start.
    EXPECT_EQ(impl_->calls, (std::vector<ImplCall>{{"Initialize", {}}}));
}

// A path given to the edit method and the operation it must lead to.
struct EditCase {
    const char* path;
    // For a null the answer must come from the driver itself, with the implementation left alone.
    const char* op;  // null: nothing called
    LONG answer;
};

// The template extension is the ADT reported by the driver, compared without regard to case. Only
// what follows the last dot of the file name counts: "letter.doc.adt" is a template, "a.adtx" a
// document, and "a." with its empty extension a document too. A dot in a folder name is no
// extension, so "C:\D.adt\letter" gets -1.
TEST_F(KitTest, EditFileOpensTemplatesByTheirExtension) {
    // Two different results, so that the answer alone tells which operation ran.
    impl_->results["EditTemplate"] = 21;
    impl_->results["EditDocument"] = 22;
    const EditCase cases[] = {
        {"C:\\T\\letter.adt", "EditTemplate", 21},
        {"C:\\T\\LETTER.Adt", "EditTemplate", 21},
        {"letter.doc.adt", "EditTemplate", 21},
        {"C:\\D\\a.doc", "EditDocument", 22},
        {"C:\\D\\a.adtx", "EditDocument", 22},
        {"C:\\D\\a.", "EditDocument", 22},
        {"C:\\D.adt\\letter", nullptr, -1},
        {"letter", nullptr, -1},
        {"", nullptr, -1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.path);
        impl_->calls.clear();
        EXPECT_EQ(WithPath(client_, WPDDISP_EDITFILE, c.path), c.answer);
        if (c.op == nullptr) {
            EXPECT_TRUE(impl_->calls.empty());
        } else {
            EXPECT_EQ(impl_->calls, (std::vector<ImplCall>{{c.op, {c.path}}}));
        }
    }
}

// The implementation throws in each operation in turn, and the caller must get -1 instead of an
// exception.
TEST_F(KitTest, NoExceptionLeavesAMethod) {
    ASSERT_EQ(Init(), 0);
    const std::pair<const char*, DISPID> cases[] = {
        {"NewTemplate", WPDDISP_NEWTEMPLATE},
        {"NewDocument", WPDDISP_NEWDOCUMENT},
        {"RestorePrinterDriver", WPDDISP_RESTOREPRINTERDRIVER},
        {"Close", WPDDISP_CLOSEDRIVER},
    };
    // Close comes last, because the check after the loop looks at the state it leaves.
    for (const auto& [op, id] : cases) {
        SCOPED_TRACE(op);
        // This holds one name at a time, so setting it also ends the throwing of the row before.
        impl_->throws = op;
        LONG r = 0;
        EXPECT_NO_THROW(r = CallDriver(id));
        EXPECT_EQ(r, -1);
    }
    EXPECT_FALSE(driver_->HasHost());  // a failed close still lets the host go
}

// The client and the test each hold a reference to the driver object; only when both are gone may
// it be deleted.
TEST_F(KitTest, TheLastReleaseDeletesTheObjectsAndLetsTheHostGo) {
    ASSERT_EQ(Init(), 0);
    bool deleted = false;
    // The implementation will not exist afterwards to be asked, so it reports its end through a
    // local variable that outlives it.
    impl_->deleted = &deleted;
    client_.ReleaseDispatch();
    // The driver is still alive on the test's own reference, and with it the one it holds on the
    // host.
    EXPECT_EQ(OtherRefs(host_), 1u);
    (void)driver_->Release();
    // The object is gone after the last release, so the pointer is cleared before anything can use
    // it again.
    driver_ = nullptr;
    EXPECT_TRUE(deleted);
    EXPECT_EQ(OtherRefs(host_), 0u);
}

// ---- host callbacks -------------------------------------------------------------------

const char kContact[WPD_ID_SIZE] = "ID0000000001";

// One callback from driver to host. The same rows serve three tests: with a host that answers,
// with one that throws, and with none.
struct CallbackCase {
    const char* what;
    // Puts the answer and the filled buffers into one string, so that a single comparison covers
    // them all.
    std::function<std::string(CWPDriver&)> run;  // what the driver answered
    const char* method;                          // at the host
    std::vector<std::string> args;
    std::string answer;    // with the stand-in's data set
    // For the merge file this equals the normal answer, -1, so in that row only the call log tells
    // whether the host was asked.
    std::string fallback;  // when the host throws, or there is none
};

// The output buffers start with junk, so each row also shows what the driver does to a buffer
// before the call and after a failure.
std::vector<CallbackCase> CallbackCases() {
    // An id is logged as its byte count and its bytes: twelve characters and the closing zero make
    // 13. The zero is written out as a backslash and a 0.
    const std::string blank = "[13]            \\0";
    const std::string contact = "[13]ID0000000001\\0";
    return {
        {"database id",
         [](CWPDriver& d) {
             // The host is sent a blank id and not this junk, so the driver blanks the buffer
             // before it asks. The blank is also what remains when the host fails.
             char id[WPD_ID_SIZE] = "junkjunkjunk";
             d.GetDatabaseID(id);
             return IdText(id);
         },
         "GetDatabaseID",
         {blank},
         "DB0000000001",
         "            "},
        {"current contact",
         [](CWPDriver& d) {
             // Here the caller's id does go to the host, as the logged ID0000000009 shows, and is
             // then replaced by the answer, or by blanks on failure.
             char id[WPD_ID_SIZE] = "ID0000000009";
             const LONG r = d.GetCurrentContactID(7, id);
             return std::to_string(r) + " " + IdText(id);
         },
         "GetCurrentContactID",
         {"7", "[13]ID0000000009\\0"},
         "0 ID0000000001",
         "-1 " + std::string(12, ' ')},
        {"template folder",
         [](CWPDriver& d) {
             // The junk reaches neither the host, which gets an empty string, nor the caller when
             // the host fails.
             std::string folder = "junk";
             d.GetDefaultTemplateDir(folder);
             return folder;
         },
         "GetDefaultTemplateDir",
         {""},
         "C:\\TEMPLATES",
         ""},
        {"document folder",
         [](CWPDriver& d) {
             std::string folder = "junk";
             d.GetDefaultDocumentDir(folder);
             return folder;
         },
         "GetDefaultDocumentDir",
         {""},
         "C:\\DOCUMENTS",
         ""},
        {"fax printer",
         [](CWPDriver& d) {
             // These three go out as empty VARIANTs for the host to fill, unlike the folders
             // above, which go out as empty strings.
             std::string n = "j", dr = "j", p = "j";
             d.GetFaxPrinter(n, dr, p);
             return n + "," + dr + "," + p;
         },
         "GetFaxPrinter",
         {"(empty)", "(empty)", "(empty)"},
         "Fax,FAXDRV,FAX:",
         ",,"},
        {"history comment",
         [](CWPDriver& d) {
             // The comment works both ways: "first" is sent to the host, which may replace it. On
             // failure it is emptied, so the caller does not get its own text back.
             std::string comment = "first";
             const LONG r = d.GetHistoryComment(WPDEST_EMAIL, "letter.doc", comment);
             return std::to_string(r) + " " + comment;
         },
         "GetHistoryComment",
         {"4", "letter.doc", "first"},
         "3 Sent by mail",
         "-1 "},
        {"record count",
         [](CWPDriver& d) { return std::to_string(d.GetRecordCount(7)); },
         "GetRecordCount",
         {"7"},
         "2",
         "-1"},
        {"my record prefix",
         [](CWPDriver& d) {
             std::string text = "junk";
             d.GetMyRecordPrefix(text);
             return text;
         },
         "GetMyRecordPrefix",
         {"(empty)"},
         "My",
         ""},
        {"field label prefix",
         [](CWPDriver& d) {
             std::string text = "junk";
             d.GetFieldLabelPrefix(text);
             return text;
         },
         "GetFieldLabelPrefix",
         {"(empty)"},
         "Label",
         ""},
        {"merge file",
         [](CWPDriver& d) { return std::to_string(d.WriteMergeFile(7, "C:\\nowhere\\x.mrg")); },
         "WriteMergeFile",
         {"7", "C:\\nowhere\\x.mrg"},
         "-1",
         "-1"},
        {"close record set",
         [](CWPDriver& d) {
             // There is no answer to compare, so "done" shows only that the call returned; the log
             // proves the rest.
             d.CloseRecordSet(7);
             return std::string("done");
         },
         "CloseRecordSet",
         {"7"},
         "done",
         "done"},
        {"history",
         [](CWPDriver& d) {
             return std::to_string(d.RecordHistory(kContact, 1, "letter.doc", "a comment", "C:\\D\\letter.doc"));
         },
         "RecordHistory",
         {contact, "1", "letter.doc", "a comment", "C:\\D\\letter.doc"},
         "0",
         "-1"},
        {"mail with a file",
         [](CWPDriver& d) {
             // Files and texts share the host's SendEmail. Its second argument tells them apart, 0
             // for a file and 1 for a text, and the fourth carries the recipient flag.
             return std::to_string(d.SendEmailFile(kContact, "C:\\D\\letter.doc", "mailed", RECIPFLAG_CONTACT, "att"));
         },
         "SendEmail",
         {contact, "0", "C:\\D\\letter.doc", "0", "mailed", "att"},
         "0",
         "-1"},
        {"mail with a text",
         [](CWPDriver& d) {
             // The blank id goes with RECIPFLAG_NOCONTACT, which arrives as "4".
             return std::to_string(d.SendEmailText(WPD_BLANK_ID, "Dear Sir", "mailed", RECIPFLAG_NOCONTACT, ""));
         },
         "SendEmail",
         {blank, "1", "Dear Sir", "4", "mailed", ""},
         "0",
         "-1"},
        {"fax",
         [](CWPDriver& d) {
             return std::to_string(d.SendFax("C:\\T\\f.fax", RECIPFLAG_CONTACT, kContact, "faxed", ""));
         },
         "SendFax",
         {"C:\\T\\f.fax", "0", contact, "faxed", ""},
         "0",
         "-1"},
        {"window class",
         [](CWPDriver& d) {
             d.SetWPWindowClass("OpusApp");
             return std::string("done");
         },
         "SetWPWindowClass",
         {"OpusApp"},
         "done",
         "done"},
        {"field value",
         [](CWPDriver& d) {
             // On failure the value is left as it was, "junk", unlike the texts above that are
             // emptied. The name Company becomes the id 36 through the field map, so the map must
             // be loaded before this row can succeed.
             std::string value = "junk";
             const LONG r = d.GetFieldValue(7, "Company", value);
             return std::to_string(r) + " " + value;
         },
         "GetFieldValue",
         {"7", "36", ""},
         "0 Acme",
         "-1 junk"},
    };
}

// Gives the host the data behind the expected answers: two records in set 7 make the count 2, the
// first one supplies the current contact and "Acme", and the number after the comment is the 3
// that GetHistoryComment answers.
void ScriptDataSet(standin_wp::WpHost& host) {
    host.Script(
        "record 7 \"ID0000000001\" 36=\"Acme\"\n"
        "record 7 \"ID0000000002\" 36=\"Globex\"\n"
        "field 36 \"Company\"\n"
        "comment \"Sent by mail\" 3\n");
}

TEST_F(KitTest, CallbacksReachTheHostWithTheirArguments) {
    ScriptDataSet(*host_);
    ASSERT_EQ(Init(), 0);
    // The field value row looks its field up by name and would fail without the map.
    driver_->LoadFieldMap(0);
    for (const CallbackCase& c : CallbackCases()) {
        SCOPED_TRACE(c.what);
        // Drops the calls made by the start, the map loading or the row before, so that exactly
        // one is left to count.
        host_->ClearCalls();
        EXPECT_EQ(c.run(*driver_), c.answer);
        const std::vector<Call> calls = host_->CallsOf(c.method);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, c.args);
        // The total is checked too: a callback must not bring other host calls with it.
        EXPECT_EQ(host_->calls().size(), 1u);
    }
}

TEST_F(KitTest, CallbacksAnswerTheirDefaultsWhenTheHostThrows) {
    ScriptDataSet(*host_);
    ASSERT_EQ(Init(), 0);
    // The map is read while the host still answers, as the rows below make its methods throw one
    // after the other.
    driver_->LoadFieldMap(0);
    for (const CallbackCase& c : CallbackCases()) {
        SCOPED_TRACE(c.what);
        host_->Throw(c.method);
        host_->ClearCalls();
        std::string answer;
        EXPECT_NO_THROW(answer = c.run(*driver_));
        EXPECT_EQ(answer, c.fallback);
        EXPECT_EQ(host_->CallsOf(c.method).size(), 1u);  // it was asked, and failed
    }
}

TEST_F(KitTest, CallbacksAnswerTheirDefaultsWithoutAHost) {
    for (const CallbackCase& c : CallbackCases()) {
        SCOPED_TRACE(c.what);
        std::string answer;
        EXPECT_NO_THROW(answer = c.run(*driver_));
        EXPECT_EQ(answer, c.fallback);
    }
    EXPECT_TRUE(host_->calls().empty());
}

// A failure code from the host is an answer like any other: it comes back unchanged and is not
// turned into the -1 that stands for an exception.
TEST_F(KitTest, ScriptedFailuresArePassedBack) {
    ScriptDataSet(*host_);
    ASSERT_EQ(Init(), 0);
    std::string comment;
    const struct {
        const char* method;
        LONG code;
        std::function<LONG()> run;
    } cases[] = {
        {"RecordHistory", -1, [&] { return driver_->RecordHistory(kContact, 1, "d", "c", ""); }},
        {"SendFax", -3, [&] { return driver_->SendFax("f", 0, kContact, "c", ""); }},
        {"SendEmail", -5, [&] { return driver_->SendEmailText(kContact, "t", "c", 0, ""); }},
        {"GetHistoryComment", -3, [&] { return driver_->GetHistoryComment(WPDEST_FAX, "d", comment); }},
        {"GetRecordCount", -5, [&] { return driver_->GetRecordCount(7); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // The last argument limits the failure to one call, so the second run below gets the
        // normal answer, such as 2 for the record count instead of -5.
        host_->Fail(c.method, c.code, 1);
        EXPECT_EQ(c.run(), c.code);
        EXPECT_NE(c.run(), c.code);  // the failure was for one call
    }
}

// What the host is scripted to send as ids, and what the driver makes of them.
struct IdCase {
    const char* what;
    const char* script;
    std::string database;  // what GetDatabaseID gives
    std::string contact;   // what GetCurrentContactID(7) gives
};

// An id must be exactly 13 bytes. "ID000000004" with its zero has 12 and "ID00000000042" has 14,
// so both come out blank. With 13 bytes but no zero at the end, the last byte gives way to one:
// "DB00000000421" becomes "DB0000000042". That row has no record, hence its blank contact.
TEST_F(KitTest, IdsOfAnotherSizeAreBlank) {
    const std::string blank = "            ";
    const IdCase cases[] = {
        {"13 bytes", "database \"DB0000000042\"\nrecord 7 \"ID0000000042\"", "DB0000000042", "ID0000000042"},
        {"12 bytes", "database \"DB0000000042\" size 12\nrecord 7 \"ID000000004\"", blank, blank},
        {"14 bytes", "database \"DB0000000042\" size 14\nrecord 7 \"ID00000000042\"", blank, blank},
        {"no zero at the end", "database \"DB00000000421\" size 13", "DB0000000042", blank},
        {"host answers no", "fail GetDatabaseID 1\nfail GetCurrentContactID 1\nrecord 7 \"ID0000000042\"", blank,
         blank},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row gets a new host, so no scripted record or failure is carried over into the
        // next.
        standin_wp::WpHost* host = new standin_wp::WpHost;
        host->Script(c.script);
        // Init attaches whatever host_ points to, so the new host takes that place for the one
        // call and the fixture gets its own back right after.
        std::swap(host, host_);
        ASSERT_EQ(Init(), 0);
        std::swap(host, host_);
        char id[WPD_ID_SIZE] = "junkjunkjunk";
        driver_->GetDatabaseID(id);
        EXPECT_EQ(IdText(id), c.database);
        // The buffer still holds the database id, and GetCurrentContactID sends its contents to
        // the host.
        std::memcpy(id, WPD_BLANK_ID, WPD_ID_SIZE);
        (void)driver_->GetCurrentContactID(7, id);
        EXPECT_EQ(IdText(id), c.contact);
        // The driver gives up its reference first; the Release after it then drops the one this
        // test has held since the new.
        EXPECT_EQ(driver_->wpdCloseDriver(), 0);
        (void)host->Release();
    }
}

// The host is sent the complete flags and not just the changed bit: 0x06 with 0x10 added is 0x16,
// sent as 22, and taking the bit away sends 6.
TEST_F(KitTest, TheSingleFaxFlagSendsTheWholeFlagsWord) {
    ASSERT_EQ(Init(DRVFLAG_CUTHISTORY | DRVFLAG_ATTACHFILE), 0);
    driver_->SetSingleFaxFlag(true);
    EXPECT_EQ(driver_->GetFlags(), 0x16u);
    driver_->SetSingleFaxFlag(false);
    EXPECT_EQ(driver_->GetFlags(), 0x06u);
    const std::vector<Call> sent = host_->CallsOf("SetDriverFlags");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].args, std::vector<std::string>{"22"});
    EXPECT_EQ(sent[1].args, std::vector<std::string>{"6"});

    host_->Throw("SetDriverFlags");
    driver_->SetSingleFaxFlag(true);
    EXPECT_EQ(driver_->GetFlags(), 0x16u);  // changed though the host was not told
}

// The three wrappers no driver calls reach the host by their DISPIDs with
// every argument, and hand back what it answers.
TEST_F(KitTest, TheUncalledHostMethodsAreWrappedWithTheirArguments) {
    CHostDispatch host;
    // FALSE means the wrapper takes over no reference, so its ReleaseDispatch at the end only
    // detaches and the fixture's host stays as it was.
    host.AttachDispatch(static_cast<IDispatch*>(host_), FALSE);
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_I4;
    a.lVal = 5;
    VARIANT b;
    VariantInit(&b);
    b.vt = VT_BSTR;
    b.bstrVal = ole::AllocAnsi("text");
    VARIANT out;
    VariantInit(&out);
    // All the numbers differ, so that two swapped arguments would show up in the log.
    LONG d = 3, e = 4, f = 6;
    EXPECT_EQ(host.Reserved15(a), 0);
    EXPECT_EQ(host.Reserved24(7, b, &out, &d), 0);
    EXPECT_EQ(host.Reserved26(a, b, 8, &d, &e, &f, &out), 0);
    // With at() a call that never arrived ends in an exception and not in a read past the end.
    EXPECT_EQ(host_->CallsOf("Reserved15").at(0).args, std::vector<std::string>{"5"});
    EXPECT_EQ(host_->CallsOf("Reserved24").at(0).args, (std::vector<std::string>{"7", "text", "(empty)", "3"}));
    EXPECT_EQ(host_->CallsOf("Reserved26").at(0).args,
              (std::vector<std::string>{"5", "text", "8", "3", "4", "6", "(empty)"}));

    host_->Fail("Reserved24", 9, 1);
    EXPECT_EQ(host.Reserved24(7, b, &out, &d), 9);
    // These wrappers let the exception through, while the driver's own callbacks catch it and
    // answer a default.
    host_->Throw("Reserved26", 1);
    EXPECT_THROW(host.Reserved26(a, b, 8, &d, &e, &f, &out), COleDispatchException);
    // The string was only lent to the calls, so it is freed here, once, after the last of them.
    VariantClear(&b);
    VariantClear(&out);
    host.ReleaseDispatch();
}

}  // namespace
