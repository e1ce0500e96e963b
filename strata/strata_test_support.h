/*
 * Records what the database layer sends to its host, its transaction log and its driver, so that a
 * test can compare it with what it expected. A test hangs a host and a log on the fake driver
 * database through its public pointers, then builds the database object over that fake. Calls from
 * the code under test end in the vectors and counters of the fakes, while `answers`, `status` and
 * `infoStatus`, set beforehand, decide what those calls return. Driver operations without a
 * recorded behaviour answer DAL_NOT_SUPPORTED and leave their output arguments untouched.
 */
#pragma once
// Stand-ins for the strata tests: a driver database, a transaction log and a
// host that record what reaches them, and the database object over them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "strata/strata.h"

namespace strata_test {

// The host: every message is recorded and answered with the next scripted
// answer (0 when none is left).
class RecordingHost : public CDalCallback {
public:
    struct Message {
        std::string text;
        int style;
    };
    int ShowMessage(const char* text, int style) override {
        // A null text is stored as an empty string, because building a std::string from a null
        // pointer is undefined.
        messages.push_back({text ? text : "", style});
        if (answers.empty()) return 0;
        int a = answers.front();
        // Answers are used up in the order they were scripted: with {6, 7} the first message gets
        // 6, the second 7 and a third 0.
        answers.erase(answers.begin());
        return a;
    }
    std::vector<Message> messages;
    std::vector<int> answers;
};

// The transaction log: entries handed to it are kept; each operation answers
// `status` and is named in `calls`.
class RecordingLog : public CVaultTransactionLog {
public:
    // The call is named before the status is looked at, so a refused change still shows in
    // `calls`, while `entries` holds just the accepted ones.
    int LogChange(const CVaultLogEntry& entry) override {
        calls.push_back("LogChange");
        if (status == 0) entries.push_back(entry);
        return status;
    }
    int StartReadingAfter(CBedrockTime, const char*) override { return Call("StartReadingAfter"); }
    int StartReading(int32_t, const char*) override { return Call("StartReading"); }
    // The entry is left unfilled, and with `status` at 0 each read succeeds; a test that needs a
    // reading loop to end must set a status that ends it.
    int ReadNext(CVaultLogEntry*) override { return Call("ReadNext"); }
    // The session number is written whatever `status` is, so a caller sees 7 even when the call
    // reports a failure.
    int BeginSession(int32_t* number) override {
        *number = 7;
        return Call("BeginSession");
    }
    int EndSession(int32_t*) override { return Call("EndSession"); }
    int SetSessionText(const char*) override { return Call("SetSessionText"); }
    int CondenseRecord(int, const char*, void*, VaultLogCallback) override { return Call("CondenseRecord"); }
    int EndSessionText() override { return Call("EndSessionText"); }
    int PurgeBefore(CBedrockTime) override { return Call("PurgeBefore"); }
    int Clear() override { return Call("Clear"); }
    int TruncateFrom(int32_t) override { return Call("TruncateFrom"); }
    int Compact() override { return Call("Compact"); }
    int EnumerateEntries(void*, VaultLogCallback, int) override { return Call("EnumerateEntries"); }

    // Shared tail of the operations that have nothing to keep: the order of `calls` is therefore
    // the order in which the log was used.
    int Call(const char* name) {
        calls.push_back(name);
        return status;
    }
    int status = 0;
    std::vector<CVaultLogEntry> entries;
    std::vector<std::string> calls;
};

// The driver database: keeps the host, the information block (taken unless
// `infoStatus` says otherwise) and the transaction log it hands out.
class FakeVaultDatabase : public CVaultDatabase {
public:
    CVaultHost* GetHost() override { return host; }
    // A null host changes nothing and returns the current one; a host once set can be cleared only
    // through the `host` field.
    CVaultHost* SetHost(CVaultHost* newHost) override {
        CVaultHost* old = host;
        if (newHost) host = newHost;
        return old;
    }
    // `length` carries the buffer's size in and the copied count out: 64 comes back as 28, the
    // size of `info`, and 10 stays 10 with a cut block.
    int GetDatabaseInfo(void* buffer, int* length) override {
        int n = *length < static_cast<int>(sizeof info) ? *length : static_cast<int>(sizeof info);
        std::memcpy(buffer, info, static_cast<size_t>(n));
        *length = n;
        return 0;
    }
    int SetDatabaseInfo(const void* buffer, int length) override {
        // Counted ahead of the status test, so `infoWrites` tells the attempts, refused ones
        // included.
        ++infoWrites;
        if (infoStatus != 0) return infoStatus;
        // A block shorter than `info` replaces its first bytes and leaves the rest as they were.
        std::memcpy(info, buffer, static_cast<size_t>(length));
        return 0;
    }
    // `out` is written in both cases: without a log the caller gets a null pointer together with
    // DAL_NONE.
    int GetTransactionLog(CVaultTransactionLog** out) override {
        *out = log;
        return log ? 0 : DAL_NONE;
    }
    int Maintain(const CBedrockPath&, const MaintenanceRequest*) override { return DAL_NOT_SUPPORTED; }
    int Open(const CBedrockPath&) override { return DAL_NOT_SUPPORTED; }
    int Close() override { return DAL_NOT_SUPPORTED; }
    int BeginDefinitionEdit() override { return DAL_NOT_SUPPORTED; }
    int EndDefinitionEdit(int) override { return DAL_NOT_SUPPORTED; }
    // The state has no error answer to give, so it reads as 0, with no flag set.
    uint32_t GetState() override { return 0; }
    int GetSchema(int, CVaultSchema**) override { return DAL_NOT_SUPPORTED; }
    int GetUserList(CVaultUserList**) override { return DAL_NOT_SUPPORTED; }
    int GetCapabilities(int32_t*) override { return DAL_NOT_SUPPORTED; }
    int NewAlarmList(CVaultAlarmList**) override { return DAL_NOT_SUPPORTED; }
    int NewGroupTable(CVaultGroupTable**, int) override { return DAL_NOT_SUPPORTED; }
    int NewEmailTable(CVaultEmailTable**, int) override { return DAL_NOT_SUPPORTED; }
    int NewHistoryTable(CVaultHistoryTable**, int) override { return DAL_NOT_SUPPORTED; }
    int NewActivityTable(CVaultActivityTable**, int) override { return DAL_NOT_SUPPORTED; }
    int NewContactTable(CVaultContactTable**, int) override { return DAL_NOT_SUPPORTED; }
    int OpenGroupCursorAt(CVaultGroupCursor**, int32_t, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int OpenGroupCursorById(CVaultGroupCursor**, const char*, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int NewGroupCursor(CVaultGroupCursor**) override { return DAL_NOT_SUPPORTED; }
    int OpenEmailCursorAt(CVaultEmailCursor**, int32_t, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int OpenEmailCursorById(CVaultEmailCursor**, const char*, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int NewEmailCursor(CVaultEmailCursor**) override { return DAL_NOT_SUPPORTED; }
    int OpenHistoryCursorAt(CVaultHistoryCursor**, int32_t, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int OpenHistoryCursorById(CVaultHistoryCursor**, const char*, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int NewHistoryCursor(CVaultHistoryCursor**) override { return DAL_NOT_SUPPORTED; }
    int OpenActivityCursorAt(CVaultActivityCursor**, int32_t, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int OpenActivityCursorById(CVaultActivityCursor**, const char*, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int NewActivityCursor(CVaultActivityCursor**) override { return DAL_NOT_SUPPORTED; }
    int OpenContactCursorAt(CVaultContactCursor**, int32_t, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int OpenContactCursorById(CVaultContactCursor**, const char*, const uint32_t*, const uint32_t*) override {
        return DAL_NOT_SUPPORTED;
    }
    int NewContactCursor(CVaultContactCursor**) override { return DAL_NOT_SUPPORTED; }
    int ReleaseAlarmList(CVaultAlarmList*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseGroupTable(CVaultGroupTable*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseEmailTable(CVaultEmailTable*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseHistoryTable(CVaultHistoryTable*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseActivityTable(CVaultActivityTable*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseContactTable(CVaultContactTable*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseGroupCursor(CVaultGroupCursor*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseEmailCursor(CVaultEmailCursor*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseHistoryCursor(CVaultHistoryCursor*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseActivityCursor(CVaultActivityCursor*) override { return DAL_NOT_SUPPORTED; }
    int ReleaseContactCursor(CVaultContactCursor*) override { return DAL_NOT_SUPPORTED; }

    // Host and log are borrowed: nothing here deletes them, so the test must keep them alive as
    // long as the database uses them.
    CVaultHost* host = nullptr;
    CVaultTransactionLog* log = nullptr;
    unsigned char info[28] = {};
    int infoStatus = 0;
    int infoWrites = 0;
};

// The database object over a fake driver database.
class TestDatabase : public CDalDatabase {
public:
    explicit TestDatabase(CVaultDatabase* db) : CDalDatabase(db) {}
};

// Every test starts with the process-wide last status at 0.
class StrataTest : public ::testing::Test {
protected:
    // The status is a static member, so a failure left by one test would otherwise be seen by the
    // next in the same process. A fixture that overrides SetUp has to call this one to keep that.
    void SetUp() override { CDalObject::s_lastStatus = 0; }
};

}  // namespace strata_test
