#pragma once
// Test helpers of the whole-database operations and the rebuild: the driver's
// string table registered as a module, databases made on disk, records put in
// and read back through the engine handles, and a user field edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/database.h"
#include "driver/driver_test_support.h"
#include "driver/entry_points.h"
#include "standin/standin_host.h"
#include "store/file_set.h"
#include "store/strings.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace rebuild_test {

namespace fs = std::filesystem;

// The files a database carries over in a rename or copy, in their order.
inline const std::vector<std::string> kCarried = {".ddf", ".blb", ".tdb", ".tdx", ".dbf", ".mdx", ".adb", ".adx",
                                                  ".hdb", ".hdx", ".edb", ".edx", ".gdb", ".gdx", ".rel", ".rex"};

inline std::string Sibling(const std::string& base, const char* extension) {
    return fs::path(base).replace_extension(extension).string();
}
inline std::string Sibling(const std::string& base, const std::string& extension) {
    return Sibling(base, extension.c_str());
}
inline bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// One record's field texts by engine field name (blanks cut at the end).
using Row = std::map<std::string, std::string>;

inline std::string Trimmed(std::string_view text) {
    const size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

class DriverTest : public driver_test::DriverModuleTest {
protected:
    // <dir>/<folder>/zel.ddf, the folder made when given.
    std::string Base(const std::string& folder = "", const std::string& name = "zel") const {
        if (folder.empty()) return File(name + ".ddf");
        fs::create_directories(dir.path() / folder);
        return (dir.path() / folder / (name + ".ddf")).string();
    }
    // A new database at the path, closed again.
    static void MakeDatabase(const std::string& base) { driver_test::MakeDatabaseAt(base); }
    static std::vector<std::string> Present(const std::string& base, const std::vector<std::string>& extensions) {
        std::vector<std::string> out;
        for (const std::string& extension : extensions)
            if (Exists(Sibling(base, extension))) out.push_back(extension);
        return out;
    }
};

// Appends one record to an open table through its engine handle; its number.
inline int32_t Append(CDbfDatabase& db, int table, const Row& values, bool deleted = false) {
    return driver_test::AppendRecord(db, table, values, deleted);
}

// Writes field texts into a stored record.
inline void Update(CDbfDatabase& db, int table, int32_t recno, const Row& values) {
    xbase::DataFile* data = db.GetDataSlot(table)->get();
    ASSERT_NE(data, nullptr);
    xbase::RecordImage image = data->NewImage();
    xbase::ScopedImage scope(*data, image);
    ASSERT_EQ(data->Go(recno), 0);
    for (const auto& [name, text] : values) {
        const xbase::Field* field = data->FieldByName(name);
        ASSERT_NE(field, nullptr) << name;
        data->AssignText(*field, text);
    }
    ASSERT_EQ(data->Write(), 0);
}

// Every record of a data file in file order, deleted ones marked with "*"
// under the name "*"; only the named fields are read.
inline std::vector<Row> ReadRows(xbase::DataFile& data, const std::vector<std::string>& names) {
    std::vector<Row> rows;
    xbase::RecordImage image = data.NewImage();
    xbase::ScopedImage scope(data, image);
    for (int32_t r = 1; r <= data.RecordCount(); ++r) {
        EXPECT_EQ(data.Go(r), 0);
        Row row;
        for (const std::string& name : names) {
            const xbase::Field* field = data.FieldByName(name);
            if (field) row[name] = Trimmed(data.Text(*field));
        }
        if (data.Deleted()) row["*"] = "*";
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::string> FieldNames(xbase::DataFile& data) {
    std::vector<std::string> names;
    for (const xbase::Field& field : data.Fields()) names.push_back(field.name());
    return names;
}

// The record a tag finds for a key, 0 when none.
inline uint32_t Seek(xbase::IndexFile& index, const char* tagName, const std::string& key) {
    xbase::Tag* tag = index.TagByName(tagName);
    if (!tag || tag->Seek(key) != xbase::kSeekFound) return 0;
    return tag->RecordNumber();
}

// A character user field added to a schema that is open for change; its id.
inline int32_t AddUserField(CDbfSchema& schema, const char* label, int length) {
    CVaultFieldAttributes attributes;
    attributes.m_nType = 1;
    attributes.m_strLabel = label;
    attributes.m_nLength = length;
    attributes.m_nFlags = 0xFFFF;
    CVaultFieldDefinition* definition = nullptr;
    EXPECT_EQ(schema.AddField(0, attributes, nullptr, 0, &definition), DAL_OK);
    return definition ? definition->GetId() : 0;
}

inline void RemoveUserField(CDbfSchema& schema, int32_t id) {
    CVaultFieldDefinition* definition = nullptr;
    ASSERT_EQ(schema.GetFieldDefinition(id, &definition), DAL_OK);
    ASSERT_EQ(schema.RemoveField(definition), DAL_OK);
}

inline std::string UserFieldName(int32_t id) { return static_cast<const char*>(DbfUserFieldName(id)); }

}  // namespace rebuild_test
