// The selector table through the exported CallCode, binding the VIM library and
// probing for it, and the texts VIM failures are told with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mailbridge_test_support.h"

namespace {

using namespace mailbridge_test;

// Install is not called here, so the selectors have to answer without any library. They run in the
// order a host could use them: the probe, plain selectors, a record made and replaced, a failed
// binding, references and settings, and last the record freed.
TEST_F(MailBridge, SelectorTableWithoutTheMailLibrary) {
    // The probe must write its outputs even when it fails. Starting kind at -1 makes the 0
    // expected below proof of a write.
    int16_t kind = -1, six = 0;
    char name[32] = {};
    EXPECT_EQ(Call(1, reinterpret_cast<intptr_t>(&kind), reinterpret_cast<intptr_t>(name), 0,
                   reinterpret_cast<intptr_t>(&six)),
              kFailed)
        << "no VIM32.DLL on the search path";
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(six, 4);
    EXPECT_STREQ(name, "cc:Mail");
    // 0x10000 + 29 has 29 in its low 16 bits and one bit set above them, and it must be answered
    // just as 29 is.
    for (int selector : {0, 16, 29, 47, 50, 53, 0x10000 + 29}) EXPECT_EQ(Call(selector), kOk) << selector;
    EXPECT_EQ(Call(19), kFailed) << "no mail record yet";
    EXPECT_EQ(Call(52), kFailed);

    ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&record), reinterpret_cast<intptr_t>(&callbacks)), kOk);
    void* second = nullptr;
    ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&second), reinterpret_cast<intptr_t>(&callbacks)), kOk)
        << "a second record replaces the first";
    // The fixture's pointer has to follow the replacement, since the record from the first call is
    // no longer the current one.
    record = second;
    EXPECT_EQ(Call(13), kNoLibrary);
    ASSERT_EQ(win32::UiLog().size(), 1u);
    EXPECT_NE(win32::UiLog()[0].find("Cannot open/find cc:Mail"), std::string::npos);

    // The new reference comes stamped with the context's id, 42. The copy is a separate object
    // with the same two halves, so each of the two is handed back through selector 5.
    MessageRef* ref = nullptr;
    EXPECT_EQ(Call(4, reinterpret_cast<intptr_t>(&ref)), kOk);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->contextId, 42);
    ref->ref = {5, 6};
    MessageRef* copy = nullptr;
    EXPECT_EQ(Call(6, reinterpret_cast<intptr_t>(ref), reinterpret_cast<intptr_t>(&copy)), kOk);
    EXPECT_EQ(copy->ref.low, 5u);
    EXPECT_EQ(copy->ref.high, 6u);
    EXPECT_EQ(Call(5, reinterpret_cast<intptr_t>(ref)), kOk);
    EXPECT_EQ(Call(5, reinterpret_cast<intptr_t>(copy)), kOk);
    // The value is passed as a full integer but kept in 16 bits: 0x12345 loses its top digit and
    // comes back as 0x2345. As b starts at 0, finding the same value there shows that selector 12
    // wrote it.
    int16_t a = 0, b = 0;
    EXPECT_EQ(Call(11, reinterpret_cast<intptr_t>(&a), 0, 0, 0, 0x12345), kOk);
    EXPECT_EQ(a, 0x2345);
    EXPECT_EQ(Call(12, reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b)), kOk);
    EXPECT_EQ(b, 0x2345);
    // Both results are overwritten: sep was 0 and a still held 0x2345, so the 1 is the separator's
    // length as reported by this call.
    char sep = 0;
    EXPECT_EQ(Call(34, reinterpret_cast<intptr_t>(&sep), reinterpret_cast<intptr_t>(&a)), kOk);
    EXPECT_EQ(sep, ';');
    EXPECT_EQ(a, 1);
    // Without a library, bits 1 and 16 are still reported as present. The last row asks for 3,
    // which is not a known bit: the call succeeds but leaves the caller's variable alone, so got
    // keeps its -7.
    struct Cap {
        int bit;
        int32_t want;
    } caps[] = {{1, 1}, {16, 1}, {2, 0}, {4, 0}, {8, 0}, {4096, 0}, {1024, 0}, {3, -7}};
    for (const Cap& c : caps) {
        int32_t got = -7;
        EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&got), 0, 0, 0, c.bit), kOk);
        EXPECT_EQ(got, c.want) << c.bit;
    }
    EXPECT_EQ(Call(3), kOk);
    // The test clears the pointer by hand once selector 3 has freed the record, so nothing later
    // uses the old address.
    record = nullptr;
    EXPECT_EQ(Call(15, reinterpret_cast<intptr_t>(&a)), kFailed) << "the freed record is gone";
}

// With the entry renamed, log-on and sending must stop before they reach VIM. The 77 is neither 0
// nor 1, so a log-on state written by mistake would show.
TEST_F(MailBridge, WithoutACcMailEntryNothingIsTouched) {
    Install();
    Start();
    std::strcpy(systems[1].name, "Notes");
    systems[1].loggedOn = 77;
    EXPECT_EQ(Call(19), kFailed);
    EXPECT_EQ(Call(22), kFailed);
    EXPECT_EQ(systems[1].loggedOn, 77);
    EXPECT_EQ(po->Count("VIMOpenSession"), 0);
    EXPECT_EQ(Call(47), kOk);
}

TEST_F(MailBridge, BindingReadsKindFlavourAndSubjectSize) {
    auto& office = Install();
    office.kind = "Notes";
    office.capabilities = {{272, 250}, {46, 250}};
    Start();
    EXPECT_EQ(office.initialized, 1);
    // Start has already bound the library. A second request succeeds without initialising again,
    // which is why VIMInitialize is still counted once.
    EXPECT_EQ(Call(13), kOk) << "bound once";
    EXPECT_EQ(office.Count("VIMInitialize"), 1);
    int32_t got = 0;
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&got), 0, 0, 0, 2), kOk);
    EXPECT_EQ(got, 1) << "flavour 2";
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&got), 0, 0, 0, 4), kOk);
    EXPECT_EQ(got, 1);
    int16_t kind = 0, six = 0;
    char name[32];
    EXPECT_EQ(Call(1, reinterpret_cast<intptr_t>(&kind), reinterpret_cast<intptr_t>(name), 0,
                   reinterpret_cast<intptr_t>(&six)),
              kFailed)
        << "Notes is not cc:Mail";
    // A 251-character subject is over the 255-byte limit only by the clip rule's own count.
    office.passwords.clear();
    office.needsLogin = false;
    ASSERT_EQ(Call(19), kOk);
    // The 256 characters exceed both the 250 scripted above and the 255 named in the alert. ctx
    // keeps a bare pointer into this string, so the string must stay alive and unchanged until the
    // send has returned.
    std::string subject(256, 's');
    ctx.subject = subject.data();
    ctx.body = const_cast<char*>("hi");
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kOk);
    ASSERT_FALSE(win32::UiLog().empty());
    EXPECT_NE(win32::UiLog().back().find("Lotus Notes has a limit of 255 characters"), std::string::npos)
        << win32::UiLog().back();
    EXPECT_EQ(Call(14), kOk);
    EXPECT_EQ(office.initialized, 0);
}

TEST_F(MailBridge, AMissingEntryFailsTheBinding) {
    Install("partial");
    // The record is made directly instead of through Start, because the binding is expected to
    // fail. The failure has its own status, kNoEntry, apart from the kNoLibrary of an absent file.
    ASSERT_EQ(Call(2, reinterpret_cast<intptr_t>(&record), reinterpret_cast<intptr_t>(&callbacks)), kOk);
    EXPECT_EQ(Call(13), kNoEntry);
    EXPECT_EQ(log.messages, std::vector<int>{20813});
    EXPECT_EQ(po->initialized, 0) << "never initialised";
    // Bit 4 tells whether the library is loaded. From -1, a 0 can only be the bridge's answer.
    int32_t loaded = -1;
    EXPECT_EQ(Call(38, reinterpret_cast<intptr_t>(&loaded), 0, 0, 0, 4), kOk);
    EXPECT_EQ(loaded, 0) << "unloaded again";
}

TEST_F(MailBridge, ProbeWhenTheLibraryIsThere) {
    // Only a library that positively names another mail system makes the probe fail. A file that
    // will not load, or a capability query that fails, still counts as cc:Mail being there.
    struct Case {
        const char* name;
        const char* kind;           // capability 72; nullptr: the file is no library
        std::deque<int32_t> query;  // scripted results of the capability query
        int status;
    } cases[] = {
        {"found but does not load", nullptr, {}, kOk},
        {"cc:Mail", "ccMail", {}, kOk},
        {"the query fails", "NOTES", {1}, kOk},
        {"another mail system", "NOTES", {}, kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a clean start: the file and the module of the case before would
        // otherwise answer this probe.
        fs::remove(session + "/WINDOWS/VIM32.DLL");
        if (vim_module) FreeLibrary(vim_module);
        vim_module = nullptr;
        if (c.kind) {
            Install().kind = c.kind;
            po->fail["VIMQueryCapability"] = c.query;
        } else {
            std::ofstream(session + "/WINDOWS/VIM32.DLL") << "MZ not really a library";
        }
        int16_t kind = -1, six = 0;
        char name[32] = {};
        // The three outputs are the same in every case, even the failing one, so the caller has to
        // go by the status.
        EXPECT_EQ(Call(1, reinterpret_cast<intptr_t>(&kind), reinterpret_cast<intptr_t>(name), 0,
                       reinterpret_cast<intptr_t>(&six)),
                  c.status);
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(six, 4);
        EXPECT_STREQ(name, "cc:Mail");
        if (po) {
            EXPECT_EQ(po->initialized, 0) << "the probe only asks";
        }
        // The next case unloads this library, so the pointer into it must not survive the loop
        // step.
        po = nullptr;
    }
}

TEST_F(MailBridge, VimFailuresAreToldWithTheirTexts) {
    auto& office = Install();
    standin_vim::Message m;
    m.id = 1;
    office.messages = {m};
    office.bookNames = {"Company"};
    Start();
    LogOn();
    MessageRef ref = {};
    ref.ref = {1, 0};
    int16_t count = 2;
    vim::Position next = 0;
    HGLOBAL names = WeftNewHandle(2 * 256);
    // Status 1 has no text of its own: the host's text for the operation is shown.
    struct Case {
        // Each row names the entry that fails, the selectors that must succeed first, and the call
        // under test. The row for VIMCloseSession comes last because the others need the session.
        const char* entry;
        std::vector<int> before;
        std::function<int()> call;
        int status;
        int message;  // 0: a stop alert instead
        const char* alert;
    } cases[] = {
        {"VIMOpenAddressBook", {}, [&] { return Call(23); }, kFailed, 21018, nullptr},
        {"VIMCloseAddressBook", {23}, [&] { return Call(24); }, kFailed, 21019, nullptr},
        {"VIMEnumerateAddressBooks",
         {},
         [&] {
             // The count is both input and output, so the room for two names is stated anew before
             // the call.
             count = 2;
             return Call(25, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                         reinterpret_cast<intptr_t>(names));
         },
         kFailed,
         21044,
         nullptr},
        {"VIMOpenMessageContainer", {}, [&] { return Call(27); }, kFailed, 20982, nullptr},
        {"VIMCloseMessageContainer", {27}, [&] { return Call(28); }, kFailed, 20983, nullptr},
        {"VIMRemoveMessage",
         {27},
         [&] { return Call(33, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&ref)); },
         kFailed,
         20979,
         nullptr},
        {"VIMMarkMessageAsRead",
         {27},
         [&] { return Call(35, reinterpret_cast<intptr_t>(&ref)); },
         kFailed,
         20984,
         nullptr},
        {"VIMEnumerateMsgAttrValues",
         {27},
         [&] {
             count = 2;
             return Call(32, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 0, 0, 0, 0,
                         reinterpret_cast<intptr_t>(names));
         },
         kFailed,
         0,
         "Error getting folder list."},
        {"VIMCloseSession", {}, [&] { return Call(20); }, kFailed, 20813, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        for (int selector : c.before) ASSERT_EQ(Call(selector), kOk) << selector;
        log.messages.clear();
        win32::ClearUiLog();
        // The list holds one result, so just the next call of this entry fails and the closing
        // calls after the case work normally.
        office.fail[c.entry] = {1};
        EXPECT_EQ(c.call(), c.status);
        EXPECT_EQ(log.messages, c.message ? std::vector<int>{c.message} : std::vector<int>{});
        if (c.alert) {
            EXPECT_NE(Alerts().find(c.alert), std::string::npos) << Alerts();
        }
        (void)Call(24);  // whatever the case left open is closed again; a failure here is not the case's
        (void)Call(28);  // as above
    }
    // The failed close must leave the bridge's own state at logged on, and selector 15 must agree
    // with the systems table.
    EXPECT_EQ(systems[1].loggedOn, 1) << "a failed log-off keeps the session";
    int32_t open = 0;
    EXPECT_EQ(Call(15, reinterpret_cast<intptr_t>(&open)), kOk);
    EXPECT_EQ(open, 1);
    WeftDisposeHandle(names);
}

}  // namespace
