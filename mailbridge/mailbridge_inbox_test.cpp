// The inbox and folders: message records and their pages, bodies, saving,
// copying and moving, and the scan for database updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "mailbridge_test_support.h"

namespace {

using namespace mailbridge_test;

// One message is followed through its whole life: read into a record, saved to disk, copied,
// moved, marked and removed. The later steps find it by the reference filled in while reading, so
// the order of the calls matters.
TEST_F(MailBridge, InboxReadSaveAndMove) {
    auto& office = Install();
    standin_vim::Message a;
    a.id = 1;
    a.sender = "Bo";
    a.originator = "Bo at HQ";
    a.subject = "Hello";
    // The year sits in the high 16 bits, then a byte each for month and day. The time has the hour
    // in its top byte and the minute in the next, so 14 and 5 come out as "3/7/96 2:05 PM".
    a.date = (1996 << 16) | (3 << 8) | 7;
    a.time = (5u << 16) | (14u << 24);
    a.priority = 2;
    // The first text item becomes the body. The second one has no name and is listed as an
    // attachment called "untitled", which brings the attachment count to 2.
    a.items = {{62, "VIM_TEXT", "", std::string(31000, 'x')}, {6, "", "sheet.zel", "ZZ"}, {62, "VIM_TEXT", "", "more"}};
    a.recipients = {{97, 55, "Ann Lee at HQ"}, {97, 55, "Cy at East"}};
    standin_vim::Message b;
    b.id = 2;
    b.subject = "Second";
    b.items = {{62, "VIM_TEXT", "", std::string(1100, 't')}};
    office.messages = {a, b};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);

    std::vector<char> sender(kSenderTextSize), date(kDateTextSize), subject(kSubjectTextSize), body(kBodyTextSize);
    MessageRef ref = {};
    HGLOBAL handle = WeftNewHandle(2 * sizeof(MessageRecord));
    auto* records = static_cast<MessageRecord*>(WeftLockHandle(handle));
    records[0].flags = kWantSender | kWantDate | kWantSubject | kWantBody | kWantRef | kWantAttachments |
                       kWantAttachmentCount | kWantPriority | kWantUnread | kWantTo;
    records[0].sender = sender.data();
    records[0].date = date.data();
    records[0].subject = subject.data();
    records[0].body = body.data();
    records[0].ref = &ref;
    // This buffer must come from malloc because the bridge may replace it with a larger one. The
    // finished list is 16 + 2 + 19 = 37 characters and a terminating NUL, well over the 16 bytes
    // announced in toCapacity.
    records[0].to = static_cast<char*>(malloc(16));
    ctx.toCapacity = 16;
    // On entry count is the room in the caller's array, on return the number of records filled. It
    // is therefore set again before each page.
    int16_t count = 1;
    int32_t more = 0;
    // Mode 0 starts a fresh listing and mode 1 below continues it. The folder is spelled INBOX
    // here and Inbox there, and both must reach the same inbox without losing the position.
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("INBOX"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(more, 1);
    EXPECT_STREQ(records[0].subject, "Second") << "newest first";
    count = 1;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 1, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    EXPECT_STREQ(records[0].subject, "Hello");
    EXPECT_STREQ(records[0].sender, "Bo");
    EXPECT_STREQ(records[0].date, "3/7/96 2:05 PM");
    // The text has 31000 characters, and the terminating NUL costs one of them: 30999 + 1 = 31000
    // bytes. The host is told of the loss through message 20985.
    EXPECT_EQ(std::strlen(records[0].body), 30999u);
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), 20985), log.messages.end()) << "truncated";
    EXPECT_STREQ(records[0].priority, "High");
    EXPECT_EQ(records[0].attachmentCount, 2);
    EXPECT_STREQ(records[0].attachments[0].name, "sheet.zel");
    // The type is taken from the file name's extension, with a capital first letter.
    EXPECT_STREQ(records[0].attachments[0].type, "Zel");
    EXPECT_STREQ(records[0].attachments[1].name, "untitled");
    EXPECT_STREQ(records[0].to, "cc:Mail::Ann Lee; cc:Mail::Cy at East") << "own post office dropped, list grown";
    EXPECT_EQ(ref.ref.low, 1u);
    EXPECT_EQ(ref.contextId, 42);

    // Save the text with a header, and the attachment.
    fs::create_directories(session + "/out");
    WeftFileSpec text, sheet;
    ASSERT_TRUE(WeftMakeFileSpec("C:\\out", "text.txt", &text));
    ASSERT_TRUE(WeftMakeFileSpec("C:\\out", "sheet.zel", &sheet));
    // Saving goes back to the message instead of using the record's body, so all 31000 characters
    // arrive although the body was cut. The last argument asks for the header line.
    EXPECT_EQ(Call(36, reinterpret_cast<intptr_t>(&records[0]), reinterpret_cast<intptr_t>(&text), 0, 0, 1, 0, 1), kOk);
    EXPECT_EQ(Read(session + "/out/text.txt"), "HDR\n" + std::string(31000, 'x'));
    // 60 full blocks hold 30720 bytes and the other 280 need one more, which makes 61. The four
    // bytes of the header line would not change that.
    EXPECT_EQ(log.blocks.size(), 61u) << "512-byte blocks";
    // Kind 2 saves an attachment, chosen by an index that counts from 0.
    EXPECT_EQ(Call(36, reinterpret_cast<intptr_t>(&records[0]), reinterpret_cast<intptr_t>(&sheet), 0, 0, 2, 0), kOk);
    EXPECT_EQ(Read(session + "/out/sheet.zel"), "ZZ");

    // Moves.
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Projects"),
                   reinterpret_cast<intptr_t>("inbox"), 0, 1),
              kFailed);
    EXPECT_NE(win32::UiLog().back().find("Cannot move a message into the Inbox."), std::string::npos);
    // A copy out of the inbox, with 0 as the last argument, is put to the host first. A no gives
    // kCancelled, which callers can tell from a failure.
    log.yes = 0;
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Inbox"),
                   reinterpret_cast<intptr_t>("Projects"), 0, 0),
              kCancelled);
    log.yes = 1;
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Inbox"),
                   reinterpret_cast<intptr_t>("Projects"), 0, 0),
              kOk);
    // The host's yes is recorded in the context.
    EXPECT_EQ(ctx.moveAgreed, 1);
    // With 1 as the last argument the message leaves the source folder, so Archive replaces
    // Projects instead of joining it.
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Projects"),
                   reinterpret_cast<intptr_t>("Archive"), 0, 1),
              kOk);
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Archive"}));
    // Names are written at fixed steps of kFolderNameStride bytes, so the handle must hold that
    // many for each name that count allows. Of the room for four, one is used.
    HGLOBAL folders = WeftNewHandle(4 * kFolderNameStride);
    count = 4;
    EXPECT_EQ(Call(32, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(folders)),
              kOk);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(static_cast<char*>(WeftLockHandle(folders)), "Archive");
    GlobalUnlock(folders);
    WeftDisposeHandle(folders);
    EXPECT_EQ(Call(35, reinterpret_cast<intptr_t>(&ref)), kOk);
    EXPECT_FALSE(office.messages[0].unread);
    EXPECT_EQ(Call(33, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&ref)), kOk);
    EXPECT_FALSE(office.messages[0].inInbox);
    // The same call succeeded a moment ago, so this failure comes from the scripted status alone.
    // The one after Call(28) has another cause: the container is closed.
    office.fail["VIMMarkMessageAsRead"] = {7};
    EXPECT_EQ(Call(35, reinterpret_cast<intptr_t>(&ref)), kFailed);
    EXPECT_EQ(Call(28), kOk);
    EXPECT_EQ(Call(35, reinterpret_cast<intptr_t>(&ref)), kFailed) << "no container";
    // The list may have moved while it grew, so the pointer now in the record is the one to free.
    // This has to happen before the handle is unlocked and disposed of, because the pointers are
    // stored inside it.
    free(records[0].to);
    free(records[0].attachments);
    GlobalUnlock(handle);
    WeftDisposeHandle(handle);
}

TEST_F(MailBridge, WithoutFolderCallsFoldersAndMovesAreRefused) {
    // This library can be bound and logged on to although it lacks the folder calls, so their
    // absence has to be noticed at each use. Listing folders ends in an alert, moving in host
    // message 20917.
    Install("old");
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    int16_t count = 2;
    HGLOBAL folders = WeftNewHandle(2 * kFolderNameStride);
    EXPECT_EQ(Call(32, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(folders)),
              kFailed);
    EXPECT_NE(win32::UiLog().back().find("Folders not supported"), std::string::npos);
    MessageRef ref = {};
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), 0, reinterpret_cast<intptr_t>("X"), 0, 1), kFailed);
    EXPECT_EQ(log.messages.back(), 20917);
    WeftDisposeHandle(folders);
}

TEST_F(MailBridge, UpdateScanWritesTrailersAndCountsUnreadMail) {
    auto& office = Install();
    // Builds one message with a single attachment for each string in data. The originator's name
    // matters because it goes into the trailer of each saved file.
    auto update = [](uint32_t id, const std::string& subject, bool unread, std::vector<std::string> data) {
        standin_vim::Message m;
        m.id = id;
        m.subject = subject;
        m.unread = unread;
        m.originator = "Bo Smith @HQ";  // 12 characters
        for (auto& d : data) m.items.push_back({6, "", "u", d});
        return m;
    };
    // Three kinds of message are mixed: matching and unread, unread with another subject, and
    // matching but already read. Only the first kind is saved, so messages 1 and 10 to 21 give 1 +
    // 12 = 13 files.
    office.messages.push_back(update(1, "Zel update", true, {"0123456789"}));
    office.messages.push_back(update(2, "Other", true, {"nope"}));
    office.messages.push_back(update(3, "Zel update", false, {"old"}));
    for (uint32_t i = 0; i < 12; ++i) office.messages.push_back(update(10 + i, "Zel update", true, {"x"}));
    Start();
    LogOn();
    fs::create_directories(session + "/updates");
    int32_t found = 0;
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 0, 1),
              0);
    // 13 files are written and found is still 1, so it says whether an update was saved and not
    // how many.
    EXPECT_EQ(found, 1);
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(session + "/updates")) files.push_back(Read(e.path().string()));
    ASSERT_EQ(files.size(), 13u);
    // The trailer is the originator and the system's name, each followed by its length in four
    // bytes, low byte first: 12, then 7. The explicit size of 4 is needed because the literals
    // contain zero bytes, at which a plain conversion would stop.
    std::string trailer = std::string("Bo Smith @HQ") + std::string("\x0C\x00\x00\x00", 4) + "cc:Mail" +
                          std::string("\x07\x00\x00\x00", 4);
    EXPECT_NE(std::find(files.begin(), files.end(), "0123456789" + trailer), files.end());
    for (auto& e : fs::directory_iterator(session + "/updates")) EXPECT_EQ(e.path().extension(), ".upd");
    EXPECT_TRUE(office.messages[1].unread) << "other subjects are left alone";
    for (size_t i = 3; i < office.messages.size(); ++i) EXPECT_FALSE(office.messages[i].unread);
    // 15 messages do not fit one request, and starting over after each saved message would take
    // many more than three.
    EXPECT_LE(office.Count("VIMEnumerateMessages"), 3) << "one enumeration, continued";
    EXPECT_EQ(log.status.size(), 1u);
    EXPECT_STREQ(log.status[0].line, "Searching for Zel database updates...");

    // A failed item write loses nothing: no file, not counted, still unread.
    office.messages.push_back(update(40, "Zel update", true, {"y"}));
    office.fail["VIMGetMessageItem"] = {3};
    // found still holds the 1 of the first scan and has to be cleared, or the check below would
    // prove nothing.
    found = 0;
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 0, 1),
              0);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(office.messages.back().unread);
    EXPECT_EQ(std::distance(fs::directory_iterator(session + "/updates"), fs::directory_iterator()), 13);

    // The unread count: new mail is news only when the count grows.
    struct Step {
        uint32_t unread;
        int result;
    } steps[] = {{3, 1}, {3, 0}, {5, 1}, {2, 0}, {3, 1}};
    for (const Step& s : steps) {
        office.unreadOverride = s.unread;
        EXPECT_EQ(Call(52, 0, 0, 0, 0, 1, 0), s.result) << s.unread;
    }
}

// Reads one page of message records with the given flags.
struct Page {
    // These vectors own the text and the references that the records point into. They get their
    // sizes in the constructor and must not be resized later, and a Page must not be copied, since
    // both copies would free the same lists.
    std::vector<std::vector<char>> senders, subjects, bodies;
    std::vector<MessageRef> refs;
    HGLOBAL handle = nullptr;
    MessageRecord* records = nullptr;
    Page(int n, uint32_t flags) : senders(n), subjects(n), bodies(n), refs(n) {
        handle = WeftNewHandle(n * sizeof(MessageRecord));
        records = static_cast<MessageRecord*>(WeftLockHandle(handle));
        // Clearing matters for the attachments pointer: the destructor frees it even when no
        // attachments were asked for, and free accepts null.
        std::memset(records, 0, n * sizeof(MessageRecord));
        for (int i = 0; i < n; ++i) {
            senders[i].resize(kSenderTextSize);
            subjects[i].resize(kSubjectTextSize);
            bodies[i].resize(kBodyTextSize);
            records[i].flags = flags;
            records[i].sender = senders[i].data();
            records[i].subject = subjects[i].data();
            records[i].body = bodies[i].data();
            records[i].ref = &refs[i];
            // The recipient lists come from malloc, unlike the other buffers, because the bridge
            // may enlarge them. A test that asks for them must also set the capacities in ctx to
            // these 64 bytes.
            for (char** list : {&records[i].to, &records[i].cc, &records[i].bcc})
                *list = static_cast<char*>(malloc(64));
        }
    }
    ~Page() {
        // The lists are freed first, while the handle is still locked, because their addresses are
        // stored in the records it holds.
        for (int i = 0; i < static_cast<int>(refs.size()); ++i) {
            free(records[i].to);
            free(records[i].cc);
            free(records[i].bcc);
            free(records[i].attachments);
        }
        GlobalUnlock(handle);
        WeftDisposeHandle(handle);
    }
};

TEST_F(MailBridge, InboxPagesFoldersAndRecipients) {
    auto& office = Install();
    // The ids rise with the position, and the listing runs from the last message to the first.
    // Every fifth one is filed in Projects, which gives five: M5, M10, M15, M20 and M25.
    for (uint32_t i = 1; i <= 25; ++i) {
        standin_vim::Message m;
        m.id = i;
        m.subject = "M" + std::to_string(i);
        if (i % 5 == 0) m.folders = {"Projects"};
        office.messages.push_back(m);
    }
    // The reference points into the vector and holds only as long as no message is added or
    // removed.
    standin_vim::Message& last = office.messages.back();
    last.originator = "Bo at HQ";
    // Recipients given as 97 are expected in the to list, 10 in cc and 9 in bcc. Those at HQ, the
    // originator's own post office, lose the suffix, while East is kept.
    last.recipients = {{97, 55, "Ann Lee at HQ"}, {10, 55, "Cy at East"}, {10, 55, "Di at HQ"}, {9, 55, "Ed at HQ"}};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    Page page(10, kWantSubject | kWantRef | kWantTo | kWantCc | kWantBcc);
    ctx.toCapacity = ctx.ccCapacity = ctx.bccCapacity = 64;
    // 25 messages in pages of ten: M25 to M16, M15 to M6, then M5 to M1 with nothing more to come.
    // The last row uses mode 0 again and must be back at M25, which is also the page the recipient
    // checks look at.
    struct Step {
        int mode;
        int count;
        int32_t more;
        const char* first;
    } steps[] = {{0, 10, 1, "M25"}, {1, 10, 1, "M15"}, {1, 5, 0, "M5"}, {0, 10, 1, "M25"}};
    for (const Step& s : steps) {
        int16_t count = 10;
        int32_t more = -1;
        ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                       reinterpret_cast<intptr_t>(&more), s.mode, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
                  kOk);
        EXPECT_EQ(count, s.count) << s.first;
        EXPECT_EQ(more, s.more) << s.first;
        EXPECT_STREQ(page.records[0].subject, s.first);
    }
    EXPECT_STREQ(page.records[0].to, "cc:Mail::Ann Lee");
    EXPECT_STREQ(page.records[0].cc, "cc:Mail::Cy at East; cc:Mail::Di");
    EXPECT_STREQ(page.records[0].bcc, "cc:Mail::Ed");
    EXPECT_STREQ(page.records[1].cc, "") << "no recipients of that class";

    // A folder is a category of its own.
    int16_t count = 10;
    int32_t more = -1;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Projects"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(more, 0);
    EXPECT_STREQ(page.records[4].subject, "M5");

    // One message by its reference (mode 2) takes its fields from the header.
    MessageRef ref = page.refs[0];
    Page one(1, kWantSender | kWantSubject);
    count = 1;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count),
                   reinterpret_cast<intptr_t>(&ref), 0, 2, 0, 0, 0, reinterpret_cast<intptr_t>(one.handle)),
              kOk);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(one.records[0].subject, "M25");
    EXPECT_STREQ(one.records[0].sender, "Bo") << "own post office dropped";

    office.fail["VIMEnumerateMessages"] = {2};
    // more starts at 1 to show that a failed listing sets it to 0; a caller that looks at it alone
    // will not go on to ask for a next page.
    more = 1;
    EXPECT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kFailed);
    EXPECT_EQ(more, 0);
}

TEST_F(MailBridge, MessageBodiesByTextType) {
    // The first two rows sit on either side of the limit: 30999 characters fit whole, one more is
    // cut and reported. Binary text gives an empty body and message 20986, while an unnamed type
    // gives an empty body without any message.
    struct Case {
        const char* type;
        std::string data;
        std::string body;
        std::vector<int> messages;
    } cases[] = {
        {"VIM_TEXT", std::string(30999, 'x'), std::string(30999, 'x'), {}},
        {"VIM_TEXT", std::string(31000, 'x'), std::string(30999, 'x'), {20985}},
        {"VIM_UNWRAPPED_TEXT", "plain", "plain", {}},
        {"VIM_RTF", "{\\rtf1}", "{\\rtf1}", {}},
        {"VIM_BINARY", "\x01\x02", "", {20986}},
        {"", "odd", "", {}},
    };
    auto& office = Install();
    uint32_t id = 1;
    for (const Case& c : cases) {
        standin_vim::Message m;
        m.id = id++;
        // An attachment stands before the text each time, so the body has to be looked for by kind
        // of item and not taken from the first one.
        m.items = {{6, "", "a.zel", "A"}, {62, c.type, "", c.data}};
        office.messages.insert(office.messages.begin(), m);  // newest first reads them in table order
    }
    standin_vim::Message none;
    none.id = 99;
    // Inserted last and at the front, this message without items is the oldest in the listing and
    // is read after the whole table.
    office.messages.insert(office.messages.begin(), none);
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    Page page(1, kWantBody);
    int mode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::to_string(c.data.size()));
        log.messages.clear();
        // Text left over from an earlier message must not show through, so the call has to empty
        // the body even when it finds nothing to put there.
        std::strcpy(page.records[0].body, "stale");
        int16_t count = 1;
        int32_t more = 0;
        ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                       reinterpret_cast<intptr_t>(&more), mode, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
                  kOk);
        // The first case opens the listing and the others continue it, one message per call.
        mode = 1;
        ASSERT_EQ(count, 1);
        EXPECT_EQ(std::string(page.records[0].body), c.body);
        EXPECT_EQ(log.messages, c.messages);
    }
    int16_t count = 1;
    int32_t more = 0;
    std::strcpy(page.records[0].body, "stale");
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 1, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk);
    EXPECT_STREQ(page.records[0].body, "") << "a message without text";
}

TEST_F(MailBridge, SavingAndCopyingBetweenFolders) {
    auto& office = Install();
    standin_vim::Message a;
    a.id = 1;
    a.folders = {"Projects"};
    a.items = {{62, "VIM_TEXT", "", "body text"}, {6, "", "one.zel", "ONE"}, {6, "", "two.zel", "TWO"}};
    office.messages = {a};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    Page page(1, kWantRef);
    int16_t count = 1;
    int32_t more = 0;
    ASSERT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk);
    fs::create_directories(session + "/out");
    // Two attachments make 0 and 1 the valid indexes, so index 2 fails and must not leave an empty
    // file behind. Kind 3 is accepted but writes nothing, so success alone does not promise a
    // file.
    struct Save {
        const char* file;
        int kind, index, header;
        int status;
        const char* content;  // nullptr: no file
    } saves[] = {
        {"text.txt", 1, 0, 0, kOk, "body text"},
        {"two.zel", 2, 1, 0, kOk, "TWO"},
        {"three.zel", 2, 2, 0, kFailed, nullptr},
        {"odd.bin", 3, 0, 0, kOk, nullptr},
    };
    for (const Save& s : saves) {
        SCOPED_TRACE(s.file);
        WeftFileSpec spec;
        ASSERT_TRUE(WeftMakeFileSpec("C:\\out", s.file, &spec));
        EXPECT_EQ(Call(36, reinterpret_cast<intptr_t>(&page.records[0]), reinterpret_cast<intptr_t>(&spec), 0, 0,
                       s.kind, s.index, s.header),
                  s.status);
        if (s.content)
            EXPECT_EQ(Read(session + "/out/" + s.file), s.content);
        else
            EXPECT_FALSE(fs::exists(session + "/out/" + s.file));
    }
    // A text file that cannot be made is told and nothing is left.
    WeftFileSpec nowhere;
    // The spec can be made although the folder does not exist. The failure comes when the file is
    // to be created, and the host hears of it as message 20807.
    ASSERT_TRUE(WeftMakeFileSpec("C:\\missing", "text.txt", &nowhere));
    log.messages.clear();
    EXPECT_EQ(
        Call(36, reinterpret_cast<intptr_t>(&page.records[0]), reinterpret_cast<intptr_t>(&nowhere), 0, 0, 1, 0, 0),
        kFailed);
    EXPECT_EQ(log.messages, std::vector<int>{20807});

    // Copying from a folder keeps the message there; moving takes it out.
    MessageRef ref = page.refs[0];
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Projects"),
                   reinterpret_cast<intptr_t>("Archive"), 0, 0),
              kOk);
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Archive", "Projects"}));
    EXPECT_TRUE(log.asked.empty()) << "only copies out of the inbox are questioned";
    // Only the folder named as the source is exchanged: Archive gives way to Old, and the message
    // stays in Projects, which this call does not mention.
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Archive"),
                   reinterpret_cast<intptr_t>("Old"), 0, 1),
              kOk);
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Old", "Projects"}));
    // Filing in the new folder fails here, and the message must then still be in the old one.
    // Taking it out of Old first could leave it in neither.
    office.fail["VIMSetMessageCategory"] = {2};
    log.messages.clear();
    EXPECT_EQ(Call(37, reinterpret_cast<intptr_t>(&ref), reinterpret_cast<intptr_t>("Old"),
                   reinterpret_cast<intptr_t>("New"), 0, 1),
              kFailed);
    EXPECT_EQ(log.messages, std::vector<int>{20987});
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Old", "Projects"})) << "not taken out";
    // Removing from a folder leaves the inbox alone.
    EXPECT_EQ(Call(33, reinterpret_cast<intptr_t>("Projects"), reinterpret_cast<intptr_t>(&ref)), kOk);
    EXPECT_EQ(office.messages[0].folders, (std::set<std::string>{"Old"}));
    EXPECT_TRUE(office.messages[0].inInbox);
    // The message left Projects with the call before, so a second removal has nothing to take out
    // and is reported as a failure.
    EXPECT_EQ(Call(33, reinterpret_cast<intptr_t>("Projects"), reinterpret_cast<intptr_t>(&ref)), kFailed);
}

// Each attachment stands for itself when it is saved, but the message is marked as read only if
// all of them were written. Otherwise the failed one could not be fetched by a later scan, as
// scans pass over mail already read.
TEST_F(MailBridge, AnUpdateWriteFailingPartwayLeavesTheMessageUnread) {
    auto& office = Install();
    standin_vim::Message m;
    m.id = 1;
    m.subject = "Zel update";
    m.originator = "Bo at East";
    m.items = {{6, "", "u", "FIRST"}, {6, "", "u", "SECOND"}};
    office.messages = {m};
    Start();
    LogOn();
    fs::create_directories(session + "/updates");
    office.fail["VIMGetMessageItem"] = {3};  // the first attachment
    int32_t found = 0;
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 0, 1),
              0);
    EXPECT_EQ(found, 1) << "the second was saved";
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(session + "/updates")) files.push_back(Read(e.path().string()));
    ASSERT_EQ(files.size(), 1u) << "the failed one is gone";
    // Only the first six characters are compared because the trailer follows the attachment's own
    // bytes.
    EXPECT_EQ(files[0].substr(0, 6), "SECOND");
    EXPECT_TRUE(office.messages[0].unread) << "read again next time";
    EXPECT_EQ(office.Count("VIMMarkMessageAsRead"), 0);
}

TEST_F(MailBridge, AScanLeavesTheHostsInboxOpen) {
    auto& office = Install();
    standin_vim::Message m;
    m.id = 1;
    m.subject = "Hello";
    office.messages = {m};
    Start();
    LogOn();
    ASSERT_EQ(Call(27), kOk);
    fs::create_directories(session + "/updates");
    int32_t found = 0;
    // The fifth argument also asks for unread mail, so the result is 1 for the one new message.
    // Its subject does not match, so nothing is saved.
    EXPECT_EQ(Call(52, reinterpret_cast<intptr_t>("Zel update"), reinterpret_cast<intptr_t>("C:\\updates"),
                   reinterpret_cast<intptr_t>(&found), 0, 1, 1),
              1)
        << "one unread message";
    EXPECT_EQ(office.Count("VIMOpenMessageContainer"), 1) << "the open one is used";
    EXPECT_EQ(office.Count("VIMCloseMessageContainer"), 0);
    // Reading a page after the scan shows that the container is usable, which the two counts above
    // cannot prove by themselves. The single close then comes from the host's own call.
    Page page(1, kWantSubject);
    int16_t count = 1;
    int32_t more = 0;
    EXPECT_EQ(Call(31, reinterpret_cast<intptr_t>("Inbox"), reinterpret_cast<intptr_t>(&count), 0,
                   reinterpret_cast<intptr_t>(&more), 0, 0, 0, 0, reinterpret_cast<intptr_t>(page.handle)),
              kOk)
        << "the host's inbox is still open";
    EXPECT_STREQ(page.records[0].subject, "Hello");
    EXPECT_EQ(Call(28), kOk);
    EXPECT_EQ(office.Count("VIMCloseMessageContainer"), 1);
}

}  // namespace
