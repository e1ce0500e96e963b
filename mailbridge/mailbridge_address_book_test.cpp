// The address books: entries and their kinds in both flavours, counting,
// pages, and the conversions of names and addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "mailbridge_test_support.h"

namespace {

using namespace mailbridge_test;

// Takes one book through opening, counting, listing, paging, rewriting and closing, and lists the
// books as well. The names and kinds expected here are those of flavour 1; the next test compares
// the two flavours.
TEST_F(MailBridge, AddressBooksInBothFlavours) {
    auto& office = Install();
    office.books["Company"] = {{"Lee, Ann", "", 97, "Ann Lee at HQ"},
                               {"Sales", "", 45, ""},
                               {"Bo at East", "", 112, ""},
                               {"Cy", "East", 259, ""},
                               {"Odd", "", 999, ""}};
    // Twenty plain entries after the five special ones make 25. Entry 20, counted from zero, is
    // therefore P15, and exactly five entries remain from there on.
    for (int i = 0; i < 20; ++i) office.books["Company"].push_back({"P" + std::to_string(i), "", 97, ""});
    office.bookNames = {"Company", "Private"};
    Start();
    LogOn();
    // Selector 23 takes no argument for the book; its name comes from the context.
    ctx.addressBookName = const_cast<char*>("Company");
    ASSERT_EQ(Call(23), kOk);
    int16_t count = 0;
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
    EXPECT_EQ(count, 25);

    // An entry holds only a pointer to its name, so the caller provides the buffers, and they must
    // stay alive as long as the entries are used.
    std::vector<std::vector<char>> names(5, std::vector<char>(kEntryNameSize));
    HGLOBAL handle = WeftNewHandle(5 * sizeof(HostNameEntry));
    auto* entries = static_cast<HostNameEntry*>(WeftLockHandle(handle));
    for (int i = 0; i < 5; ++i) entries[i].name = names[i].data();
    count = 5;
    vim::Position next = 0;
    // The null a4 starts the listing at the first entry, and the block to fill travels as the last
    // argument.
    EXPECT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                   reinterpret_cast<intptr_t>(handle)),
              kOk);
    ASSERT_EQ(count, 5);
    // An unknown type such as 999 is not dropped: its name gains "UNKNOWN" and its kind is 1. Type
    // 112 loses the place from its name, while type 259 has its location added.
    struct Want {
        const char* name;
        int kind;
    } flavour1[] = {{"Lee, Ann", 4}, {"Sales", 2}, {"Bo", 3}, {"Cy at East", 6}, {"OddUNKNOWN", 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(entries[i].name, flavour1[i].name);
        EXPECT_EQ(entries[i].kind, flavour1[i].kind) << i;
    }
    // Page 2 (entries 20 on) through the page cache.
    int16_t page = 20;
    // The count goes in as the room available and comes out as the number delivered, so it is set
    // again before each listing. In mode 3, a4 points to a 16-bit number and not to a position.
    count = 5;
    EXPECT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), reinterpret_cast<intptr_t>(&page),
                   reinterpret_cast<intptr_t>(&next), 0, 3, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    EXPECT_STREQ(entries[0].name, "P15");
    // The address rewrite of mode 5.
    std::strcpy(entries[0].name, "Lee, Ann at HQ");
    // The kind matters to mode 5: with kind 8 the name would stay as it is, as AddressConversions
    // shows.
    entries[0].kind = 1;
    EXPECT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, 0, 0, 5, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
              kOk);
    EXPECT_STREQ(entries[0].name, "Ann Lee at HQ");
    GlobalUnlock(handle);

    // Book names lie in one block at a fixed stride, without pointers, so the second one starts at
    // kBookNameStride.
    HGLOBAL books = WeftNewHandle(2 * kBookNameStride);
    count = 2;
    EXPECT_EQ(Call(25, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                   reinterpret_cast<intptr_t>(books)),
              kOk);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(static_cast<char*>(WeftLockHandle(books)) + kBookNameStride, "Private");
    GlobalUnlock(books);
    WeftDisposeHandle(books);
    EXPECT_EQ(Call(24), kOk);

    // The earlier book is closed by now, so this failed open leaves none, and counting has to fail
    // as well.
    office.fail["VIMOpenAddressBook"] = {9};
    EXPECT_EQ(Call(23), kFailed);
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kFailed) << "none open";
    WeftDisposeHandle(handle);
}

// Each row gives one entry and its result in both flavours, so one book serves both rounds. Type
// 97, for example, is kind 4 in flavour 1 but unknown in flavour 2, where type 258 gives kind 4
// and has " at HQ" added.
TEST_F(MailBridge, AddressBookKindsByFlavour) {
    struct Case {
        int32_t type;
        const char* location;
        const char* flavour1;
        int kind1;
        const char* flavour2;
        int kind2;
    } cases[] = {
        {45, "/East", "Sales", 2, "Sales/East", 2},        {97, "", "Sales", 4, "SalesUNKNOWN", 1},
        {112, "", "Sales", 3, "Sales at EastUNKNOWN", 1},  {258, "", "SalesUNKNOWN", 1, "Sales at HQ", 4},
        {259, "East", "Sales at East", 6, "SalesEast", 6}, {259, "", "Sales", 6, "Sales", 6},
        {260, "/East", "Sales", 5, "Sales/East", 5},       {273, "", "SalesUNKNOWN", 1, "Sales", 3},
        {274, "", "SalesUNKNOWN", 1, "Sales", 3},          {7, "", "SalesUNKNOWN", 1, "SalesUNKNOWN", 1},
    };
    auto& office = Install();
    std::vector<standin_vim::Entry>& book = office.books["Company"];
    // Type 112 carries its place inside the name. Flavour 1 cuts it off, while flavour 2 does not
    // know the type and keeps the whole name before "UNKNOWN".
    for (const Case& c : cases) book.push_back({c.type == 112 ? "Sales at East" : "Sales", c.location, c.type, ""});
    const int n = static_cast<int>(std::size(cases));
    std::vector<std::vector<char>> names(n, std::vector<char>(kEntryNameSize));
    HGLOBAL handle = WeftNewHandle(n * sizeof(HostNameEntry));
    auto* entries = static_cast<HostNameEntry*>(WeftLockHandle(handle));
    for (int i = 0; i < n; ++i) entries[i].name = names[i].data();
    for (int flavour : {1, 2}) {
        SCOPED_TRACE(flavour);
        // These values lie on either side of the switch between flavours: 199 still gives the
        // first and 200 the second. They must be set before Start and LogOn run.
        office.capabilities[272] = flavour == 1 ? 199 : 200;
        Start();
        LogOn();
        ctx.addressBookName = const_cast<char*>("Company");
        ASSERT_EQ(Call(23), kOk);
        // Drops the calls made by logging on and opening the book, so that only those made for
        // counting are checked.
        office.calls.clear();
        int16_t count = 0;
        EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
        EXPECT_EQ(count, n);
        EXPECT_EQ(office.Count("VIMEnumerateAddressBookEntries"), 2) << "whether there are any, then the count";
        // Only flavour 2 has 269 in its last call. Flavour 1 counts by adding up entries, which
        // the test of the large book covers.
        EXPECT_EQ(office.calls.back().find(" 269") != std::string::npos, flavour == 2) << office.calls.back();
        count = static_cast<int16_t>(n);
        vim::Position next = 0;
        ASSERT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 0, 0, 0, 0,
                       reinterpret_cast<intptr_t>(handle)),
                  kOk);
        ASSERT_EQ(count, n);
        for (int i = 0; i < n; ++i) {
            EXPECT_STREQ(entries[i].name, flavour == 1 ? cases[i].flavour1 : cases[i].flavour2) << cases[i].type;
            EXPECT_EQ(entries[i].kind, flavour == 1 ? cases[i].kind1 : cases[i].kind2) << cases[i].type;
        }
        // Addresses (mode 7) are all of kind 8.
        count = 2;
        next = 0;
        ASSERT_EQ(Call(26, reinterpret_cast<intptr_t>(&count), 0, reinterpret_cast<intptr_t>(&next), 0, 7, 0, 0, 0,
                       reinterpret_cast<intptr_t>(handle)),
                  kOk);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(entries[0].kind, 8);
        EXPECT_EQ(entries[1].kind, 8);
        // Closes the book, logs off, terminates VIM and frees the record, in that order, so the
        // second flavour starts from a clean state.
        EXPECT_EQ(Call(24), kOk);
        EXPECT_EQ(Call(20), kOk);
        EXPECT_EQ(Call(14), kOk);
        EXPECT_EQ(Call(3), kOk);
        // Selector 3 has just freed the record, so the old pointer must not be kept for the next
        // round.
        record = nullptr;
    }
    GlobalUnlock(handle);
    WeftDisposeHandle(handle);
}

// With 250 entries one enumeration is not enough, so the result is right only if the partial
// counts are summed.
TEST_F(MailBridge, CountingALargeBookInFlavourOne) {
    auto& office = Install();
    for (int i = 0; i < 250; ++i) office.books["Big"].push_back({"P" + std::to_string(i), "", 97, ""});
    office.books["Empty"] = {};
    Start();
    LogOn();
    ctx.addressBookName = const_cast<char*>("Big");
    ASSERT_EQ(Call(23), kOk);
    int16_t count = 0;
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
    EXPECT_EQ(count, 250) << "added up over the calls";
    ASSERT_EQ(Call(24), kOk);
    ctx.addressBookName = const_cast<char*>("Empty");
    ASSERT_EQ(Call(23), kOk);
    // The leftover 9 proves that an empty book writes a zero and does not just leave the count
    // alone.
    count = 9;
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kOk);
    EXPECT_EQ(count, 0);
    // A failing enumeration must be reported as a failure and not pass for an empty book.
    office.fail["VIMEnumerateAddressBookEntries"] = {1};
    EXPECT_EQ(Call(30, reinterpret_cast<intptr_t>(&count)), kFailed);
}

// Modes 4 and 5 rewrite an entry in place and need no open book. Mode 4 adds " at HQ" unless the
// name already has a place, and sets kind 4. Mode 5 turns "Lee, Ann" into "Ann Lee", keeps any
// place after it and leaves the kind alone; names of kind 8 or without a comma stay unchanged.
TEST_F(MailBridge, AddressConversions) {
    struct Case {
        int mode;
        const char* text;
        int kind;
        const char* want;
        int wantKind;
    } cases[] = {
        {4, "Bo", 1, "Bo at HQ", 4},       {4, "Bo at East", 1, "Bo at East", 4},
        {5, "Lee, Ann", 1, "Ann Lee", 1},  {5, "Lee, Ann at HQ", 3, "Ann Lee at HQ", 3},
        {5, "Lee, Ann", 8, "Lee, Ann", 8}, {5, "Ann Lee", 1, "Ann Lee", 1},
    };
    Install();
    Start();
    LogOn();
    // The result can be longer than the input, as when "Bo" grows to "Bo at HQ", so the buffer has
    // the full entry size.
    std::vector<char> name(kEntryNameSize);
    HGLOBAL handle = WeftNewHandle(sizeof(HostNameEntry));
    auto* entry = static_cast<HostNameEntry*>(WeftLockHandle(handle));
    entry->name = name.data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::strcpy(entry->name, c.text);
        entry->kind = static_cast<int16_t>(c.kind);
        // The block has room for one entry only. A conversion must ignore the 5, handle that
        // single entry and write 1 back.
        int16_t count = 5;
        EXPECT_EQ(
            Call(26, reinterpret_cast<intptr_t>(&count), 0, 0, 0, c.mode, 0, 0, 0, reinterpret_cast<intptr_t>(handle)),
            kOk);
        EXPECT_EQ(count, 1);
        EXPECT_STREQ(entry->name, c.want);
        EXPECT_EQ(entry->kind, c.wantKind);
    }
    GlobalUnlock(handle);
    WeftDisposeHandle(handle);
}

}  // namespace
