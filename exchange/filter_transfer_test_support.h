#pragma once
// Import and export through the fixture filters: a database of the real
// driver (the session tests' fixture, on a manual clock), a filter folder of
// the test's own holding the fixture modules it puts there, the fixtures' log
// and the recording export filter's record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/filter_registry.h"
#include "exchange_session_test_support.h"
#include "testkit/binary_path.h"

namespace exchange_test {

class TransferTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        UnloadFilterList();
        std::filesystem::create_directories(Folder());
        log_ = File("fixture.log");
        record_ = File("record.log");
        setenv("FILTER_FIXTURE_LOG", log_.c_str(), 1);
        setenv("FILTER_FIXTURE_RECORD", record_.c_str(), 1);
        SetFilterFolder(Folder().c_str());
    }
    void TearDown() override {
        UnloadFilterList();
        unsetenv("FILTER_FIXTURE_LOG");
        unsetenv("FILTER_FIXTURE_RECORD");
        SessionTest::TearDown();
    }

    std::string Folder() const { return (dir.path() / "filters").string() + "/"; }
    // Copies a fixture module into the folder, under another name when given.
    void Put(const std::string& fixture, const std::string& as = "") const {
        std::filesystem::copy_file(testkit::BinaryPath("exchange_filters/" + fixture + ".flt"),
                                   Folder() + (as.empty() ? fixture : as) + ".flt",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A file of the test's folder with the text; its path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = File(name);
        testkit::WriteFileBytes(path, text);
        return path;
    }
    static std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(path)) return lines;
        std::istringstream in(testkit::ReadFileBytes(path));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::filesystem::remove(path);
        return lines;
    }
    // What the fixtures logged / the recording filter recorded since the last
    // call.
    std::vector<std::string> Logged() const { return Lines(log_); }
    std::vector<std::string> Recorded() const { return Lines(record_); }

    std::string log_;
    std::string record_;
};

// Every record of the kind.
inline std::vector<CVaultId> AllOfKind(CDalDatabase* database, int kind) {
    std::vector<CVaultId> ids;
    (void)ForEachRecordOfKind(database, kind, &ids, [](void* data, CDalRecord* record) {
        static_cast<std::vector<CVaultId>*>(data)->push_back(record->GetRecordIdValue());
        return 1;
    });
    return ids;
}

}  // namespace exchange_test
