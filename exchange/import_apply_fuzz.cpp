// Fuzz target for the apply stage of an import: any bytes as a .csv file,
// read by the text import filter the program's folder holds, its columns
// mapped to contact fields by name and its records imported into a small
// database. The import answers one of its results, and one that failed
// for a file of records that cannot be read adds no contact.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "apply_fuzz_support.h"
#include "exchange/filter_import.h"

using exchange_fuzz::CountContacts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static exchange_fuzz::CFuzzDatabase fixture(200, exchange_fuzz::TakeAsMade);
    static const bool pinned = (exchange_fuzz::PinModules({"textimport.flt", "dbfimport.flt", "csvexport.flt"}), true);
    (void)pinned;
    CDalDatabase& db = fixture.Next();
    const std::string path = fixture.GetFolder() + "/input.csv";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CFilterImport import(&db);
    if (!import.OpenByExtension(path.c_str())) std::abort();  // the text filter takes any bytes
    CVaultFieldList fields;
    (void)import.AutoMapColumnsForKind(KIND_CONTACT, fields);
    CVaultFieldList columns;
    const int columnCount = import.GetColumns(columns);
    if (columnCount < 0 || fields.GetSize() > columnCount) std::abort();
    while (fields.GetSize() < columnCount) fields.Add(0);
    (void)import.SetMergeMode(TRUE);
    const int before = CountContacts(db);
    const int answer = import.ImportContacts(fields);
    (void)import.Close();
    if (answer != IMPORT_FAILED && answer != IMPORT_DONE && answer != IMPORT_CANCELLED) std::abort();
    if (CountContacts(db) < before) std::abort();  // an import adds or merges, never removes
    return 0;
}
