#pragma once
// For the fuzz targets of the apply stage: a small database of the real
// driver in a folder of its own under the system's temporary folder. It is
// made again every so many inputs, so that what the inputs add never makes
// the runs slow, and its folder goes when the process ends.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>

#include "exchange/exchange_helpers.h"
#include "exchange/progress_scope.h"
#include "strata/strata.h"

namespace exchange_fuzz {

// Keeps the modules of the program's folder that a run loads and lets go of
// (the driver, the international library, filters) in memory for the whole
// process: libFuzzer reads the coverage counters of every module it saw
// after each input, and a module unloaded in between would take them along.
inline void PinModules(std::initializer_list<const char*> names) {
    const std::string folder = DalDriverFolder().GetString();
    for (const char* name : names) (void)dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

class CFuzzDatabase {
public:
    // prepare runs on each new database; a false answer stops the target.
    CFuzzDatabase(int renewEvery, std::function<bool(CDalDatabase&)> prepare)
        : m_nRenewEvery(renewEvery), m_prepare(std::move(prepare)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "exchange_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_folder = pattern;
        PinModules({"dbfkeep.so", "zelintl.so"});
        BedrockSetPasswordHashCost(1, 8);  // a database made per few hundred inputs needs no costly hash
    }
    ~CFuzzDatabase() {
        Drop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CFuzzDatabase(const CFuzzDatabase&) = delete;
    CFuzzDatabase& operator=(const CFuzzDatabase&) = delete;

    // The folder the database lies in, where a target may keep its input file.
    std::string GetFolder() const { return m_folder.string(); }
    // The database for the next input.
    CDalDatabase& Next() {
        if (!m_pDatabase || ++m_nUsed >= m_nRenewEvery) Renew();
        ResetCancel();
        return *m_pDatabase;
    }

private:
    void Drop() {
        if (m_pDatabase) (void)m_pDatabase->Close();
        m_pDatabase.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder / "db", ignored);
    }
    void Renew() {
        Drop();
        m_nUsed = 0;
        CDalDriver driver(CBedrockPath((std::string(DalDriverFolder()) + "dbfkeep.so").c_str()));
        m_pDatabase = std::make_unique<CDalDatabase>(driver, &m_host);
        std::filesystem::create_directories(m_folder / "db");
        const std::string path = (m_folder / "db" / "fuzz.dbf").string();
        if (m_pDatabase->Create(CBedrockPath(path.c_str()), "Admin", "pw", nullptr) != 0) std::abort();
        if (!m_prepare(*m_pDatabase)) std::abort();
    }

    int m_nRenewEvery;
    int m_nUsed = 0;
    std::function<bool(CDalDatabase&)> m_prepare;
    std::filesystem::path m_folder;
    CDalCallback m_host;
    std::unique_ptr<CDalDatabase> m_pDatabase;
};

// The contacts of the database, counted one by one.
inline int CountContacts(CDalDatabase& db) {
    int count = 0;
    (void)ForEachRecordOfKind(&db, KIND_CONTACT, &count, [](void* data, CDalRecord*) {
        ++*static_cast<int*>(data);
        return 1;
    });
    return count;
}

// A database the run takes as it is made.
inline bool TakeAsMade(CDalDatabase&) { return true; }

}  // namespace exchange_fuzz
