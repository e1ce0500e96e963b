#pragma once
// Shared pieces of the maintenance, repair and restore tests: a database made
// in a fresh folder, records appended through the open database's engine
// handles, and the tables read back from the closed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/database.h"
#include "driver/driver_test_support.h"
#include "driver/entry_points.h"
#include "driver/maintenance.h"
#include "standin/standin_host.h"
#include "store/file_set.h"
#include "store/strings.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace maintenance_test {

namespace fs = std::filesystem;

using FieldValues = std::vector<std::pair<std::string, std::string>>;

struct Row {
    int32_t recno = 0;
    bool deleted = false;
    std::map<std::string, std::string> fields;  // trimmed texts by field name
};

inline std::string Trim(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    return std::string(text.substr(first, last - first));
}

// A 12-character record id.
inline std::string Id(int n) {
    std::string text = std::to_string(n);
    return std::string(12 - text.size(), '0') + text;
}

class MaintenanceFixture : public driver_test::DriverModuleTest {
protected:
    void SetUp() override {
        DriverModuleTest::SetUp();
        base_ = File("zel.ddf");
    }

    std::string Sibling(const char* extension) const { return fs::path(base_).replace_extension(extension).string(); }

    // A little-endian word of `size` bytes (at most 4) at an offset of the
    // definition file, read and written in place.
    uint32_t ReadDefinitionWord(size_t offset, int size = 4) const {
        std::ifstream in(Sibling(DBF_EXT_DEFINITION), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        uint8_t b[4] = {};
        in.read(reinterpret_cast<char*>(b), size);
        uint32_t word = 0;
        for (int i = size - 1; i >= 0; --i) word = (word << 8) | b[i];
        return word;
    }
    void WriteDefinitionWord(size_t offset, uint32_t word, int size = 4) const {
        std::fstream io(Sibling(DBF_EXT_DEFINITION), std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(static_cast<std::streamoff>(offset));
        uint8_t b[4] = {};
        for (int i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(word >> (8 * i));
        io.write(reinterpret_cast<const char*>(b), size);
    }
    std::string DataPath(int table) const { return Sibling(g_dbfDataExtensions[table]); }
    std::string IndexPath(int table) const { return Sibling(g_dbfIndexExtensions[table]); }

    void MakeDatabase() const { driver_test::MakeDatabaseAt(base_); }

    // Opens the database (answering no to any question), runs `work` on it
    // and closes it again.
    void WithOpenDatabase(const std::function<void(CDbfDatabase&)>& work) {
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(base_.c_str())), DAL_OK);
        work(db);
        ASSERT_EQ(db.Close(), DAL_OK);
    }

    static std::string EngineName(CDbfDatabase& db, int table, int32_t id) {
        CDbfFieldDefinition* field = db.GetTableSchema(table)->FindField(id);
        EXPECT_NE(field, nullptr) << "field " << id;
        return field ? std::string(static_cast<const char*>(field->EngineName())) : std::string();
    }

    // Appends one record through the open table's engine handle (its index follows).
    static int32_t Append(CDbfDatabase& db, int table, const FieldValues& values) {
        return driver_test::AppendRecord(db, table, values);
    }

    // Marks a record of the open table deleted.
    static void DeleteRecord(CDbfDatabase& db, int table, int32_t recno) {
        xbase::DataFile* data = db.GetDataSlot(table)->get();
        xbase::RecordImage image = data->NewImage();
        xbase::ScopedImage scope(*data, image);
        ASSERT_EQ(data->Go(recno), 0);
        data->Delete();
        ASSERT_EQ(data->Write(), 0);
    }

    // Every record of a closed table, read through an engine of its own.
    std::vector<Row> ReadTable(int table) const {
        xbase::Engine engine;
        std::vector<Row> rows;
        auto file = xbase::DataFile::Open(engine, DataPath(table));
        EXPECT_TRUE(file) << DataPath(table);
        if (!file) return rows;
        for (int32_t r = 1; r <= file->RecordCount(); ++r) {
            EXPECT_EQ(file->Go(r), 0);
            Row row;
            row.recno = r;
            row.deleted = file->Deleted();
            for (const xbase::Field& field : file->Fields()) row.fields[field.name()] = Trim(file->Text(field));
            rows.push_back(row);
        }
        file->Close();
        return rows;
    }

    // A field's texts of the live records, in record order.
    std::vector<std::string> LiveValues(int table, const std::string& field) const {
        std::vector<std::string> out;
        for (const Row& row : ReadTable(table))
            if (!row.deleted) out.push_back(row.fields.at(field));
        return out;
    }

    // Whether a tag of a closed table's index holds a key.
    bool IndexHasKey(int table, const char* tagName, const std::string& key) const {
        xbase::Engine engine;
        auto data = xbase::DataFile::Open(engine, DataPath(table));
        if (!data) return false;
        auto index = xbase::IndexFile::Open(*data, IndexPath(table));
        bool found = false;
        if (index) {
            xbase::Tag* tag = index->TagByName(tagName);
            found = tag && tag->Seek(key) == xbase::kSeekFound;
            index->Close();
        }
        data->Close();
        return found;
    }

    static MaintenanceRequest Request() {
        MaintenanceRequest request;
        std::memset(&request, 0, sizeof request);
        return request;
    }

    int Maintain(const MaintenanceRequest& request, standin::StandinHost* host = nullptr) {
        standin::StandinHost own;
        CDbfDatabase db(host ? host : &own);
        return db.Maintain(CBedrockPath(base_.c_str()), &request);
    }

    std::string base_;
};

}  // namespace maintenance_test
