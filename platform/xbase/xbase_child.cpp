// Child program for the data file's tests between processes: opens one data
// file and takes or releases locks, appends and edits when told to.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/child_loop.h"
#include "xbase/data_file.h"

namespace {

xbase::Engine g_engine;
std::unique_ptr<xbase::DataFile> g_file;

std::string Result(int rc) { return std::to_string(rc); }

// Appends `n` records and adds 1 to the counter field of record 1 `n` times,
// each edit under the record lock and each append under the append lock.
// With a gate path, the work starts only once that file exists, so that two
// children start together.
std::string Work(int n, const std::string& who, const std::string& gate) {
    if (!gate.empty())
        while (access(gate.c_str(), F_OK) != 0) usleep(200);
    xbase::DataFile& f = *g_file;
    const xbase::Field* counter = f.FieldByName("COUNTER");
    const xbase::Field* name = f.FieldByName("WHO");
    if (counter == nullptr || name == nullptr) return "error fields";
    xbase::RecordImage editing = f.NewImage();
    xbase::RecordImage appending = f.NewImage();
    for (int i = 0; i < n; ++i) {
        {
            xbase::ScopedImage use(f, editing);
            int rc = f.LockRecord(1);
            if (rc != 0) return "error lock " + Result(rc);
            if ((rc = f.Go(1)) != 0) return "error go " + Result(rc);
            long value = f.AsLong(*counter);
            usleep(20);  // an edit takes a moment between its read and its write
            f.AssignLong(*counter, value + 1);
            if ((rc = f.Write()) != 0) return "error write " + Result(rc);
            if ((rc = f.UnlockRecord(1)) != 0) return "error unlock " + Result(rc);
        }
        {
            xbase::ScopedImage use(f, appending);
            f.AppendStart();
            f.Blank();
            f.AssignText(*name, who);
            f.AssignLong(*counter, i);
            int rc = f.Append();
            if (rc != 0) return "error append " + Result(rc);
        }
    }
    return "ok";
}

}  // namespace

int main() {
    testkit::ChildCommands commands;
    commands["open"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 2) return std::string("error usage: open <path> [attempts retry_ms]");
        if (a.size() >= 4) {
            g_engine.settings().lock_attempts = std::stoi(a[2]);
            g_engine.settings().lock_retry_ms = static_cast<uint32_t>(std::stoi(a[3]));
        }
        g_file = xbase::DataFile::Open(g_engine, a[1]);
        return g_file ? std::string("ok") : "error " + Result(g_engine.error());
    };
    commands["lock"] = [](const testkit::ChildArgs& a) { return Result(g_file->LockRecord(std::stoi(a.at(1)))); };
    commands["unlock"] = [](const testkit::ChildArgs& a) { return Result(g_file->UnlockRecord(std::stoi(a.at(1)))); };
    commands["lockall"] = [](const testkit::ChildArgs&) { return Result(g_file->LockAll()); };
    commands["lockappend"] = [](const testkit::ChildArgs&) { return Result(g_file->LockAppend()); };
    commands["unlockall"] = [](const testkit::ChildArgs&) { return Result(g_file->Unlock()); };
    commands["count"] = [](const testkit::ChildArgs&) { return Result(g_file->RecordCount()); };
    // Mapped reads: a scope begun and ended on command, and the counter of a
    // record read inside it (or the engine's answer).
    commands["mapbegin"] = [](const testkit::ChildArgs&) {
        g_file->BeginMappedReads();
        return std::string("ok");
    };
    commands["mapend"] = [](const testkit::ChildArgs&) {
        g_file->EndMappedReads();
        return std::string("ok");
    };
    commands["get"] = [](const testkit::ChildArgs& a) {
        const int rc = g_file->Go(std::stoi(a.at(1)));
        if (rc != 0) return "error " + Result(rc);
        return std::string(g_file->Deleted() ? "deleted " : "") +
               std::to_string(g_file->AsLong(*g_file->FieldByName("COUNTER")));
    };
    // Stores a counter in a record (or deletes it), under its lock.
    commands["edit"] = [](const testkit::ChildArgs& a) {
        const int recno = std::stoi(a.at(1));
        int rc = g_file->LockRecord(recno);
        if (rc == 0) rc = g_file->Go(recno);
        if (rc == 0) {
            if (a.at(2) == "delete")
                g_file->Delete();
            else
                g_file->AssignLong(*g_file->FieldByName("COUNTER"), std::stol(a.at(2)));
            rc = g_file->Write();
        }
        const int urc = g_file->UnlockRecord(recno);
        return Result(rc != 0 ? rc : urc);
    };
    // Appends `n` records in one operation, counters from `first` on.
    commands["appendmany"] = [](const testkit::ChildArgs& a) {
        const int n = std::stoi(a.at(1));
        const long first = std::stol(a.at(2));
        std::vector<xbase::RecordImage> images(static_cast<size_t>(n), g_file->NewImage());
        std::vector<xbase::RecordImage*> pointers;
        for (int i = 0; i < n; ++i) {
            xbase::ScopedImage use(*g_file, images[static_cast<size_t>(i)]);
            g_file->AssignLong(*g_file->FieldByName("COUNTER"), first + i);
            pointers.push_back(&images[static_cast<size_t>(i)]);
        }
        return Result(g_file->AppendMany(pointers.data(), pointers.size()));
    };
    commands["zap"] = [](const testkit::ChildArgs& a) {
        return Result(g_file->Zap(std::stoi(a.at(1)), std::stoi(a.at(2))));
    };
    commands["work"] = [](const testkit::ChildArgs& a) {
        return Work(std::stoi(a.at(1)), a.at(2), a.size() > 3 ? a[3] : std::string());
    };
    return testkit::RunChildLoop(commands);
}
