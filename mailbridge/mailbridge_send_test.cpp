// Sending the host's message: recipients, body, attachments and priority,
// the limits and failures, queued sends and the pending reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mailbridge_test_support.h"

namespace {

using namespace mailbridge_test;

TEST_F(MailBridge, SendingWithRecipientsBodyAttachmentsAndPriority) {
    auto& office = Install();
    Start();
    LogOn();
    // One character more than the longest body passed from memory, so this body has to travel
    // through a temporary file.
    std::string body(5001, 'b');
    ctx.subject = const_cast<char*>("Quarterly figures for the whole region, with the notes from the last meeting...");
    ctx.body = body.data();
    ctx.priority = 2;
    // Numbers reach the headers as little-endian bytes: priority 2 becomes 02 00 under 71, and
    // this value becomes 04 03 02 01 under 79.
    ctx.value79 = 0x01020304;
    std::ofstream(session + "/notes.txt") << "NOTES";
    AttachmentEntry attachments[2] = {};
    std::strcpy(attachments[0].path, "C:\\notes.txt");
    std::strcpy(attachments[0].type, "TEXT");
    std::strcpy(attachments[1].name, "Contact");
    std::strcpy(attachments[1].type, "Zel");
    // This attachment has no path, so the bridge asks the host's produceAttachment for one. With
    // value 3 the callback creates record3.zel holding REC and writes its path into the entry,
    // which is why attachments[1].path is checked after the send.
    attachments[1].hostValue = 3;
    ctx.attachments = attachments;
    ctx.attachmentCount = 2;
    // The last argument is the kind of recipient; kinds 1, 2 and 3 come out as classes 97, 10 and
    // 9. Bo's address differs from the name and is sent in form 55, while Cy's equals the name and
    // goes in form 101.
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Cy"), reinterpret_cast<intptr_t>("Cy"), 0, 0, 0, 2), kOk);
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Di"), reinterpret_cast<intptr_t>("Di"), 0, 0, 0, 3), kOk);
    int16_t pending = 0;
    EXPECT_EQ(Call(40, reinterpret_cast<intptr_t>(&pending)), kOk);
    EXPECT_EQ(pending, 3);

    uint64_t before = clock.MonotonicMilliseconds();
    ASSERT_EQ(Call(22, 0, 0, 0, 0, 1), kOk);
    EXPECT_EQ(clock.MonotonicMilliseconds() - before, 4000u) << "the fixed waits run on the clock";
    ASSERT_EQ(office.outbox.size(), 1u);
    const standin_vim::Message& m = office.outbox[0];
    ASSERT_EQ(m.recipients.size(), 3u);
    EXPECT_EQ(m.recipients[0].recipientClass, 97);
    EXPECT_EQ(m.recipients[0].form, 55);
    EXPECT_EQ(m.recipients[0].text, "Bo at HQ");
    EXPECT_EQ(m.recipients[1].recipientClass, 10);
    EXPECT_EQ(m.recipients[1].form, 101);
    EXPECT_EQ(m.recipients[2].recipientClass, 9);
    EXPECT_EQ(m.headers.at(71), std::string("\x02\x00", 2));
    EXPECT_EQ(m.headers.at(79), std::string("\x04\x03\x02\x01", 4));
    ASSERT_EQ(m.items.size(), 3u);
    EXPECT_EQ(m.items[0].data, body) << "the body went through a file";
    EXPECT_EQ(m.items[1].name, "notes.txt");
    EXPECT_EQ(m.items[1].data, "NOTES");
    EXPECT_EQ(m.items[2].name, "Contact");
    EXPECT_EQ(m.items[2].data, "REC");
    EXPECT_STREQ(attachments[1].path, "C:\\record3.zel");
    ASSERT_EQ(log.status.size(), 1u);
    EXPECT_STREQ(log.status[0].title, "Sending Message");
    std::string line = std::string("Subject: ") + ctx.subject;
    // "Subject: " adds 9 characters to the 79 of the subject, which makes 88. The line keeps 76 of
    // them and gains three dots, 79 in the end.
    EXPECT_EQ(std::string(log.status[0].line), line.substr(0, 76) + "...") << "over 80: 76 characters and dots";
    EXPECT_EQ(log.progress, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(log.lines.back(), "cc:Mail message successfully sent.");
    EXPECT_EQ(log.sentCount, 3);
    // is_empty throws when the directory is missing, so this also shows that TEMP was really made
    // for the body.
    EXPECT_TRUE(fs::is_empty(session + "/TEMP")) << "the body file is gone";
    int16_t count = 0;
    int32_t sent = 0, value = 0;
    PendingRecipient* list = nullptr;
    EXPECT_EQ(Call(41, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&sent),
                   reinterpret_cast<intptr_t>(&value), reinterpret_cast<intptr_t>(&list)),
              kOk);
    EXPECT_EQ(sent, 1);
    EXPECT_STREQ(list[2].name, "Di");
    EXPECT_EQ(list[2].kind, 3);
}

// The sends fail one after another with the same pending recipient, so a failure must leave the
// pending list in place. A result scripted in office.fail is used up by one call and therefore
// hits just the send it was set for.
TEST_F(MailBridge, SendingFailures) {
    auto& office = Install();
    Start();
    LogOn();
    ctx.subject = const_cast<char*>("s");
    ctx.body = const_cast<char*>("b");
    std::string long_name(300, 'n');
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>(long_name.c_str()), reinterpret_cast<intptr_t>(long_name.c_str()), 0,
                   0, 0, 1),
              kOk);
    PendingRecipient* list = nullptr;
    int16_t count = 0;
    int32_t flag = 0, value = 0;
    ASSERT_EQ(Call(41, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&flag),
                   reinterpret_cast<intptr_t>(&value), reinterpret_cast<intptr_t>(&list)),
              kOk);
    // The 300 characters are cut to 50 for the name and 128 for the address when the recipient is
    // added, before a send is tried.
    EXPECT_EQ(std::strlen(list[0].name), 50u) << "bounded";
    EXPECT_EQ(std::strlen(list[0].address), 128u);

    office.fail["VIMSetMessageRecipient"] = {15};
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kFailed);
    office.fail["VIMSendMessage"] = {4};
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kFailed);
    std::vector<AttachmentEntry> many(20);
    // No file is made for C:\x, yet the last alert is about the count: 20 entries are refused for
    // their number, not for a missing file.
    for (auto& a : many) std::strcpy(a.type, "TEXT"), std::strcpy(a.path, "C:\\x");
    ctx.attachments = many.data();
    ctx.attachmentCount = 20;
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), kFailed);
    EXPECT_NE(win32::UiLog().back().find("cc:Mail can only send 19 attachments"), std::string::npos);
    EXPECT_TRUE(office.outbox.empty());
    // The counts match although one of these sends got as far as VIMSendMessage, so a message that
    // VIM refuses to send is closed as well.
    EXPECT_EQ(office.Count("VIMCreateMessage"), office.Count("VIMCloseMessage")) << "no message outlives a send";
    bool told = false;
    for (const std::string& l : win32::UiLog()) told |= l.find("VIM status 4") != std::string::npos;
    EXPECT_TRUE(told) << "VIM's own text for a failed send";
    EXPECT_EQ(Call(22, 0, 0, 0, 0, 5), kFailed) << "no such mail system";
}

// The rows stand on and over each limit. A body of 300 against a limit of 120 is clipped to 120
// with a warning, while 120 against 120 passes quietly. A subject of 257 is warned about but still
// handed over whole.
TEST_F(MailBridge, SendingBodiesAndSubjectsAtTheirLimits) {
    struct Case {
        const char* name;
        size_t body;
        size_t subject;
        int32_t bodyLimit;  // capability 47; -1 none
        int itemType;       // 0 from memory, 55 from a file
        size_t sent;        // characters of the body sent
        bool subjectWarned, bodyWarned;
    } cases[] = {
        {"body of 5000 from memory", 5000, 10, -1, 0, 5000, false, false},
        {"body of 5001 through a file", 5001, 10, -1, 55, 5001, false, false},
        {"body over the system's limit", 300, 10, 120, 0, 120, false, true},
        {"body at the system's limit", 120, 10, 120, 0, 120, false, false},
        {"subject at the buffer size", 10, 256, -1, 0, 10, false, false},
        {"subject over the buffer size", 10, 257, -1, 0, 10, true, false},
    };
    auto& office = Install();
    Start();
    LogOn();
    // One recipient serves the whole table, because selector 22 keeps the pending list after a
    // successful send and sends to it again on the next pass.
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::ClearUiLog();
        office.outbox.clear();
        office.calls.clear();
        office.capabilities[47] = c.bodyLimit;
        std::string body(c.body, 'b'), subject(c.subject, 's');
        // A different first character shows that clipping keeps the start of the body and drops
        // the end.
        body[0] = 'B';
        ctx.body = body.data();
        ctx.subject = subject.data();
        ASSERT_EQ(Call(22, 0, 0, 0, 0, 1), kOk);
        ASSERT_EQ(office.outbox.size(), 1u);
        const standin_vim::Message& m = office.outbox[0];
        ASSERT_FALSE(m.items.empty());
        EXPECT_EQ(m.items[0].data, body.substr(0, c.sent));
        std::string how = "VIMSetMessageItem 62 VIM_UNWRAPPED_TEXT " + std::to_string(c.itemType);
        bool seen = false;
        // rfind with position 0 matches only a prefix, so the rest of the logged arguments may be
        // anything.
        for (const std::string& call : office.calls) seen |= call.rfind(how, 0) == 0;
        EXPECT_TRUE(seen) << how;
        EXPECT_EQ(m.headers.at(91), subject) << "the whole subject is passed";
        EXPECT_EQ(Alerts().find("cc:Mail has a limit of 256 characters for the subject") != std::string::npos,
                  c.subjectWarned)
            << Alerts();
        EXPECT_EQ(Alerts().find("Message body too big for cc:Mail - message will be clipped.") != std::string::npos,
                  c.bodyWarned)
            << Alerts();
        // The first row sends from memory and may run before TEMP exists, where is_empty would
        // throw.
        if (fs::exists(session + "/TEMP")) {
            EXPECT_TRUE(fs::is_empty(session + "/TEMP")) << "the body file is gone";
        }
    }
}

// Selector 39 lets the host choose between sending now and queueing. log.host records the
// callbacks in order, so the test can tell which of them ran and which were skipped.
TEST_F(MailBridge, QueuedSendAndPendingReports) {
    auto& office = Install();
    Start();
    LogOn();
    ctx.subject = const_cast<char*>("s");
    ctx.body = const_cast<char*>("b");
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 4, 1), kOk) << "nothing pending";
    EXPECT_TRUE(log.host.empty());
    EXPECT_EQ(Call(45, 0, 0, 0, 0, 0), kOk) << "neither sent nor asked";
    EXPECT_TRUE(log.host.empty());

    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1), kOk);
    // The host wants it sent now.
    log.mustSendNow = 0;
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 4, 1), kOk);
    // An answer of 0 from mustSendNow makes the bridge send the message itself, while 1 passes it
    // to queuedSend. In the recorded text 9 is the id of systems[1] and 4 is the value given to
    // selector 39.
    EXPECT_EQ(log.host, std::vector<std::string>{"must 9 4"});
    EXPECT_EQ(office.outbox.size(), 1u);
    log.host.clear();
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 4, 1), kOk) << "already sent";
    EXPECT_TRUE(log.host.empty());

    // The host queues it: its answer is the status.
    EXPECT_EQ(Call(44), kOk);
    ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Cy"), reinterpret_cast<intptr_t>("Cy"), 0, 0, 0, 2), kOk);
    log.mustSendNow = 1;
    log.queuedAnswer = 6;
    // The host's 6 comes back unchanged and the message does not count as sent, so the next call
    // of selector 39 asks the host again.
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 3, 1), 6);
    EXPECT_EQ(log.host, (std::vector<std::string>{"must 9 3", "before", "queued 9 3"}));
    EXPECT_EQ(office.outbox.size(), 1u);

    // Sending now fails: the host queues it instead.
    log.host.clear();
    log.mustSendNow = 0;
    log.queuedAnswer = 0;
    office.fail["VIMSendMessage"] = {4};
    EXPECT_EQ(Call(39, 0, 0, 0, 0, 3, 1), kOk);
    EXPECT_EQ(log.host, (std::vector<std::string>{"must 9 3", "before", "queued 9 3"}));

    // Selector 45 reports only when the flag and the sent state differ.
    struct Report {
        int sent;  // selector 43 (1) or not
        int flag;
        bool reported;
    } reports[] = {{0, 0, false}, {0, 1, true}, {1, 1, false}, {1, 0, true}};
    log.reportAnswer = 5;
    // The row order matters: nothing in the loop clears the sent state, so the two rows with sent
    // 0 must come before selector 43 sets it.
    for (const Report& r : reports) {
        log.host.clear();
        int16_t pending = 0;
        ASSERT_EQ(Call(40, reinterpret_cast<intptr_t>(&pending)), kOk);
        if (r.sent) {
            ASSERT_EQ(Call(43, 0, 0, 0, 0, 0, 2), kOk);
        }
        EXPECT_EQ(Call(45, 0, 0, 0, 0, r.flag), r.reported ? 5 : kOk) << r.sent << r.flag;
        EXPECT_EQ(log.host, r.reported ? std::vector<std::string>{"report 9 " + std::to_string(pending)}
                                       : std::vector<std::string>{});
    }
}

// Each row stops the send at a different point or, in the last one, lets it through. Selector 41
// then tells whether the bridge regards the message as sent, and the VIM call counts tell whether
// a message was left open.
TEST_F(MailBridge, SendsThatStopBeforeTheMessageGoes) {
    struct Case {
        const char* name;
        bool pending;
        int mayGoAhead;
        const char* type;  // of the one attachment; nullptr: none
        const char* path;
        int produceAnswer;
        int status;
        bool sent;
        std::vector<int> messages;
        const char* alert;  // nullptr: none
    } cases[] = {
        {"nobody pending and the host may go ahead", false, 1, nullptr, "", 0, kOk, false, {}, nullptr},
        {"the host may not go ahead", true, 0, nullptr, "", 0, kFailed, false, {20942}, nullptr},
        {"a plain file without a path", true, 1, "TEXT", "", 0, kFailed, false, {20813}, nullptr},
        {"a record the host cannot produce", true, 1, "Zel", "", 1, kFailed, false, {}, "Error with an attachment"},
        {"a file that is not there",
         true,
         1,
         "TEXT",
         "C:\\gone.txt",
         0,
         kFailed,
         false,
         {},
         "Error with an attachment"},
        {"a group the host produces", true, 1, "GROUP", "", 0, kOk, true, {}, nullptr},
    };
    auto& office = Install();
    Start();
    LogOn();
    ctx.subject = const_cast<char*>("s");
    ctx.body = const_cast<char*>("b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selector 44 empties the pending list and clears the sent flag, so a row does not inherit
        // the outcome of the one before it.
        ASSERT_EQ(Call(44), kOk);
        if (c.pending) {
            ASSERT_EQ(Call(42, reinterpret_cast<intptr_t>("Bo"), reinterpret_cast<intptr_t>("Bo at HQ"), 0, 0, 0, 1),
                      kOk);
        }
        log.messages.clear();
        log.mayGoAhead = c.mayGoAhead;
        log.produceAnswer = c.produceAnswer;
        win32::ClearUiLog();
        office.outbox.clear();
        int creates = office.Count("VIMCreateMessage");
        AttachmentEntry attachment = {};
        std::strcpy(attachment.name, "Group");
        if (c.type) {
            std::strcpy(attachment.type, c.type);
            std::strcpy(attachment.path, c.path);
            attachment.hostValue = 4;
        }
        ctx.attachments = &attachment;
        ctx.attachmentCount = c.type ? 1 : 0;
        EXPECT_EQ(Call(22, 0, 0, 0, 0, 1), c.status);
        EXPECT_EQ(office.outbox.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(log.messages, c.messages);
        if (c.alert) {
            EXPECT_NE(Alerts().find(c.alert), std::string::npos) << Alerts();
        }
        int16_t count = 0;
        int32_t sentFlag = 0, value = 0;
        PendingRecipient* list = nullptr;
        ASSERT_EQ(Call(41, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&sentFlag),
                       reinterpret_cast<intptr_t>(&value), reinterpret_cast<intptr_t>(&list)),
                  kOk);
        // The flag follows the status and not the outbox: the first row sends nothing, yet returns
        // kOk and is marked as sent.
        EXPECT_EQ(sentFlag, c.status == kOk ? 1 : 0);
        if (!c.pending) {
            EXPECT_EQ(office.Count("VIMCreateMessage"), creates) << "no message made";
        }
        // A created message ends in one of two ways, closed unsent or consumed by a successful
        // VIMSendMessage, so the two counts must add up to the number created.
        EXPECT_EQ(office.Count("VIMCreateMessage"), office.Count("VIMCloseMessage") + office.Count("VIMSendMessage"));
        if (c.sent) {
            ASSERT_EQ(office.outbox[0].items.size(), 2u);
            EXPECT_EQ(office.outbox[0].items[1].name, "Group");
            EXPECT_EQ(office.outbox[0].items[1].data, "REC");
            EXPECT_STREQ(attachment.path, "C:\\record4.zel");
        }
    }
    // ctx.attachments still points at the last pass's local entry, which no longer exists. A count
    // of 0 makes the list empty for the calls in TearDown.
    ctx.attachmentCount = 0;
}

}  // namespace
