// Restore and locale conversion as Open offers them: damaged fixtures repaired
// with the user's consent, refusals left untouched, and the sharing and access
// errors on which the restore gives up.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "maintenance_test_support.h"
#include "store/encoding.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"

namespace {

using namespace maintenance_test;

// Each test of this fixture starts on a database newly made in SetUp. A test fills it through the
// driver, damages the closed files directly, opens it through OpenAnswering or calls Restore or
// ConvertLocale itself, and then looks at what is on disk. The helpers close the files they open,
// because the next step may replace, cut or rename the same files.
class RestoreTest : public MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        MakeDatabase();
    }
    // Opens with the host answering the one question; the question's text is
    // handed back.
    int OpenAnswering(bool yes, std::string* question = nullptr, std::vector<std::string>* messages = nullptr) {
        standin::StandinHost host;
        // A single answer is queued, so passing true gives consent to one question and not to a
        // series of them.
        host.QueueAnswers({yes});
        CDbfDatabase db(&host);
        const int status = db.Open(CBedrockPath(base_.c_str()));
        // The question is taken to be the first message; notices such as the one about lost users
        // come after it. When the host was shown nothing, the caller's string stays as it was,
        // which is why a test can check it for being non-empty.
        if (question && !host.Messages().empty()) *question = host.Messages().front().text;
        if (messages)
            for (const auto& m : host.Messages()) messages->push_back(m.text);
        // The close also runs after a failed or refused open, so that no file stays held when the
        // caller goes on to measure or damage it. The status was taken before.
        db.Close();
        return status;
    }
    // On the new, empty table the contacts go in by rising number, so record n carries Id(n).
    // Tests that cut the last record or delete the second rely on this.
    void AddContacts(int count) {
        WithOpenDatabase([&](CDbfDatabase& db) {
            for (int n = 1; n <= count; ++n) Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", Id(n)}, {"NAME", "c"}});
        });
    }
    // Truncating replaces the whole content but leaves the file in place, so the restore meets
    // damage and not absence: a garbled file is found and moved aside, where a missing one would
    // have nothing to move.
    static void Garble(const std::string& path) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "this is not what it should be";
    }
    // The result is 0 when the file does not open. The width counts the deletion flag byte in
    // front of the fields, as a record on disk does.
    int RecordWidth(int table) const {
        xbase::Engine engine;
        auto file = xbase::DataFile::Open(engine, DataPath(table));
        const int width = file ? file->RecordWidth() : 0;
        if (file) file->Close();
        return width;
    }
    // The definition file's locale word: after the version text and number.
    size_t LocaleOffset() const { return 1 + std::strlen(DBF_VERSION_TEXT) + 4; }
    // This reads the word from the file on disk and not from an open database, so it shows what
    // was really written. The offset passes one byte ahead of the version text, the text itself
    // and the four bytes of the version number.
    uint32_t StoredLocale() const { return ReadDefinitionWord(LocaleOffset()); }
    void StoreLocale(uint32_t locale) { WriteDefinitionWord(LocaleOffset(), locale); }

    // A closed table's field layout, tags and records' texts by field name.
    struct TableContents {
        std::vector<xbase::FieldSpec> fields;
        std::vector<xbase::TagSpec> tags;
        // Texts are kept by field name and not by position, so the same records can be written
        // into a layout with fields added, dropped or moved.
        std::vector<std::map<std::string, std::string>> records;
    };
    // The method returns void because the ASSERT macros leave the function with a plain return;
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well. Fields and records are added to
    // what `out` already holds, so it should come in empty.
    void ReadContents(int table, TableContents* out) const {
        xbase::Engine engine;
        auto file = xbase::DataFile::Open(engine, DataPath(table));
        ASSERT_TRUE(file);
        auto tagFile = xbase::IndexFile::Open(*file, IndexPath(table));
        ASSERT_TRUE(tagFile);
        out->tags = tagFile->TagList();
        tagFile->Close();
        for (const xbase::Field& f : file->Fields())
            out->fields.push_back({f.name(), f.type(), f.length(), f.decimals()});
        // Records are read by number, starting at 1, and not through a tag, so the order in the
        // file is kept when WriteContents puts them back.
        for (int32_t r = 1; r <= file->RecordCount(); ++r) {
            file->Go(r);
            std::map<std::string, std::string> values;
            for (const xbase::Field& f : file->Fields()) values[f.name()] = std::string(file->Text(f));
            out->records.push_back(values);
        }
        file->Close();
    }
    // Writes the table anew in the contents' layout: each record's texts of the
    // fields the layout has, `extra` run on it before it is appended, then the tags.
    void WriteContents(int table, const TableContents& contents,
                       const std::function<void(xbase::DataFile&)>& extra = {}) const {
        xbase::Engine engine;
        // The data and index files of the table already exist; with the protection left on, Create
        // would not be free to replace them.
        engine.settings().protect_existing = false;
        auto file = xbase::DataFile::Create(engine, DataPath(table), contents.fields);
        ASSERT_TRUE(file);
        for (const auto& values : contents.records) {
            file->AppendStart();
            // Blanking first gives a defined content to fields for which the record has no text,
            // such as one just added to the layout.
            file->Blank();
            for (const xbase::Field& f : file->Fields())
                if (values.count(f.name())) file->AssignText(f, values.at(f.name()));
            if (extra) extra(*file);
            ASSERT_EQ(file->Append(), 0);
        }
        // The index is created once all the records are in the data file, from the tags as they
        // were read, so that the fields are the one difference the restore finds.
        auto tagFile = xbase::IndexFile::Create(*file, IndexPath(table), contents.tags);
        ASSERT_TRUE(tagFile);
        tagFile->Close();
        file->Close();
    }
};

TEST_F(RestoreTest, ATruncatedDataFileIsRepairedOnlyWithConsent) {
    AddContacts(3);
    const std::string contact = DataPath(DBF_TABLE_CONTACT);
    // The one byte is the end-of-file mark and the rest is half a record, so the cut falls inside
    // the third record: two whole records and a fragment remain, while the header still counts
    // three.
    const auto cutSize = fs::file_size(contact) - 1 - RecordWidth(DBF_TABLE_CONTACT) / 2;
    fs::resize_file(contact, cutSize);

    std::string question;
    EXPECT_EQ(OpenAnswering(false, &question), DAL_CANCELLED);
    EXPECT_NE(question.find("restore"), std::string::npos) << question;
    // A refusal must leave the damaged file exactly as it was, down to its size.
    EXPECT_EQ(fs::file_size(contact), cutSize);

    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    EXPECT_EQ(LiveValues(DBF_TABLE_CONTACT, "UNIQUE_ID"), (std::vector<std::string>{Id(1), Id(2)}));
    // The index has to follow the data file: the key of the last whole record is there, and the
    // key of the lost third one is gone, since it would point past the end.
    EXPECT_TRUE(IndexHasKey(DBF_TABLE_CONTACT, DBF_TAG_RECORD_ID, Id(2)));
    EXPECT_FALSE(IndexHasKey(DBF_TABLE_CONTACT, DBF_TAG_RECORD_ID, Id(3)));
    // Nothing is asked any more.
    WithOpenDatabase([](CDbfDatabase&) {});
}

TEST_F(RestoreTest, AMissingIndexIsMadeAgain) {
    WithOpenDatabase([&](CDbfDatabase& db) { Append(db, DBF_TABLE_ACTIVITY, {{"UNIQUE_ID", Id(7)}}); });
    fs::remove(IndexPath(DBF_TABLE_ACTIVITY));
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    // Finding the key shows that the new index was filled from the data file and not just created
    // empty.
    EXPECT_TRUE(IndexHasKey(DBF_TABLE_ACTIVITY, DBF_TAG_RECORD_ID, Id(7)));
    WithOpenDatabase([](CDbfDatabase&) {});
}

TEST_F(RestoreTest, FieldsOnlyTheDataFileHasComeBackByTheirNames) {
    WithOpenDatabase([&](CDbfDatabase& db) {
        Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", Id(1)}, {"GRP_NAME", "first"}});
    });
    // The group file gains a user field of the driver's own name form and a
    // field of another name; the definition file knows neither.
    TableContents contents;
    ASSERT_NO_FATAL_FAILURE(ReadContents(DBF_TABLE_GROUP, &contents));
    // EXTRA goes in before USR1007, so by file order it gets label #1 and USR1007 gets #2,
    // although the id of USR1007 comes from its name.
    contents.fields.push_back({"EXTRA", 'N', 5, 0});
    contents.fields.push_back({"USR1007", 'C', 40, 0});
    // The records read before hold no texts for the two new fields, so the callback sets them on
    // each record before it is appended.
    ASSERT_NO_FATAL_FAILURE(WriteContents(DBF_TABLE_GROUP, contents, [](xbase::DataFile& file) {
        file.AssignText(*file.FieldByName("USR1007"), "kept text");
        file.AssignLong(*file.FieldByName("EXTRA"), 42);
    }));

    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    WithOpenDatabase([&](CDbfDatabase& db) {
        CDbfSchema& schema = *db.GetTableSchema(DBF_TABLE_GROUP);
        CDbfFieldDefinition* user = schema.FindField(1007);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(std::string(user->EngineName()), "USR1007");
        // The engine type 'C' with length 40 comes back as field type 1, and the 'N' field of
        // length 5 below as type 2.
        EXPECT_EQ(user->GetType(), 1u);
        EXPECT_EQ(user->GetLength(), 40);
        // Labels are numbered in file order.
        EXPECT_EQ(std::string(user->GetLabel()), "User defined field #2");
        const int32_t extraId = schema.FindFieldIdByEngineName("EXTRA");
        ASSERT_GE(extraId, DBF_FIRST_USER_FIELD_ID);
        // EXTRA does not have the driver's name form, so its id is a free one from the user range,
        // and 1007 is already taken by the other field.
        EXPECT_NE(extraId, 1007);
        CDbfFieldDefinition* extra = schema.FindField(extraId);
        EXPECT_EQ(extra->GetType(), 2u);
        EXPECT_EQ(extra->GetLength(), 5);
        EXPECT_EQ(std::string(extra->GetLabel()), "User defined field #1");
    });
    EXPECT_EQ(LiveValues(DBF_TABLE_GROUP, "USR1007"), (std::vector<std::string>{"kept text"}));
    EXPECT_EQ(LiveValues(DBF_TABLE_GROUP, "GRP_NAME"), (std::vector<std::string>{"first"}));

    // The data file loses the two fields again: the schema follows it.
    contents.fields.resize(contents.fields.size() - 2);
    // The records still come from the first reading and the layout is cut back to the original
    // fields, so the file now lacks what the definition file has learned.
    ASSERT_NO_FATAL_FAILURE(WriteContents(DBF_TABLE_GROUP, contents));
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    WithOpenDatabase([&](CDbfDatabase& db) {
        CDbfSchema& schema = *db.GetTableSchema(DBF_TABLE_GROUP);
        EXPECT_EQ(schema.FindField(1007), nullptr);
        // A negative id means that no field has this engine name.
        EXPECT_LT(schema.FindFieldIdByEngineName("EXTRA"), 0);
    });
    EXPECT_EQ(LiveValues(DBF_TABLE_GROUP, "GRP_NAME"), (std::vector<std::string>{"first"}));
}

TEST_F(RestoreTest, AFileFieldOutOfTheSchemasOrderIsLaidOutAnewByTheRebuild) {
    WithOpenDatabase([&](CDbfDatabase& db) {
        Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", Id(1)}, {"GRP_NAME", "first"}});
    });
    TableContents contents;
    ASSERT_NO_FATAL_FAILURE(ReadContents(DBF_TABLE_GROUP, &contents));
    ASSERT_EQ(contents.records.size(), 1u);
    // The unknown field comes first, ahead of every field of the schema.
    contents.fields.insert(contents.fields.begin(), {"EXTRA", 'C', 8, 0});
    // SettleTableFiles compares fields position by position. With EXTRA in front, the first pair
    // already differs, so it notes a layout change and leaves the table to the rebuild that ends
    // the definition edit, which writes a new data file and index.
    ASSERT_NO_FATAL_FAILURE(WriteContents(DBF_TABLE_GROUP, contents, [](xbase::DataFile& file) {
        file.AssignText(*file.FieldByName("EXTRA"), "front");
    }));
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    WithOpenDatabase([&](CDbfDatabase& db) {
        EXPECT_GE(db.GetTableSchema(DBF_TABLE_GROUP)->FindFieldIdByEngineName("EXTRA"), DBF_FIRST_USER_FIELD_ID);
    });
    EXPECT_EQ(LiveValues(DBF_TABLE_GROUP, "EXTRA"), (std::vector<std::string>{"front"}));
    EXPECT_EQ(LiveValues(DBF_TABLE_GROUP, "GRP_NAME"), (std::vector<std::string>{"first"}));
    EXPECT_TRUE(IndexHasKey(DBF_TABLE_GROUP, DBF_TAG_RECORD_ID, Id(1)));
    // The data file now has the schema's order: the user field last.
    xbase::Engine engine;
    auto file = xbase::DataFile::Open(engine, DataPath(DBF_TABLE_GROUP));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Fields().back().name(), "EXTRA");
    file->Close();
}

TEST_F(RestoreTest, ARebuildFromDefaultsMarksEveryLiveContactWithItsType) {
    // The second of the three contacts is deleted, so the test can tell live records from deleted
    // ones after the restore.
    AddContacts(3);
    WithOpenDatabase([&](CDbfDatabase& db) { DeleteRecord(db, DBF_TABLE_CONTACT, 2); });
    // The contact file carries CONT_TYPE besides its own fields.
    const std::string data = DataPath(DBF_TABLE_CONTACT), index = IndexPath(DBF_TABLE_CONTACT);
    {
        xbase::Engine engine;
        engine.settings().protect_existing = false;
        auto file = xbase::DataFile::Open(engine, data);
        ASSERT_TRUE(file);
        std::vector<xbase::TagSpec> tags;
        {
            auto tagFile = xbase::IndexFile::Open(*file, index);
            ASSERT_TRUE(tagFile);
            tags = tagFile->TagList();
            tagFile->Close();
        }
        std::vector<xbase::FieldSpec> fields;
        for (const xbase::Field& f : file->Fields()) fields.push_back({f.name(), f.type(), f.length(), f.decimals()});
        // Whole record images are copied here instead of texts by field, because the image
        // includes the deletion flag and the second record must stay deleted in the new file.
        std::vector<std::string> images;
        for (int32_t r = 1; r <= file->RecordCount(); ++r) {
            file->Go(r);
            // The record is copied into a string of its own, since the engine's buffer holds
            // another record after the next Go.
            images.emplace_back(reinterpret_cast<const char*>(file->Record()), file->RecordWidth());
        }
        // The old file is closed before Create replaces it under the same path.
        file->Close();
        // The new field goes last, so the old fields keep their offsets and an old image fits the
        // front of the new, one byte wider record.
        fields.push_back({"CONT_TYPE", 'N', 1, 0});
        auto fresh = xbase::DataFile::Create(engine, data, fields);
        ASSERT_TRUE(fresh);
        for (const std::string& image : images) {
            fresh->AppendStart();
            fresh->Blank();
            std::memcpy(fresh->Record(), image.data(), image.size());
            // The value 0 is written on purpose: a "1" found later can then only come from the
            // restore.
            fresh->AssignLong(*fresh->FieldByName("CONT_TYPE"), 0);
            ASSERT_EQ(fresh->Append(), 0);
        }
        auto tagFile = xbase::IndexFile::Create(*fresh, index, tags);
        ASSERT_TRUE(tagFile);
        tagFile->Close();
        fresh->Close();
    }
    // An unusable definition file makes PrepareRestore set rebuildAll, so the schemas are built
    // from the default fields; the marking of contacts is expected on this path.
    Garble(Sibling(DBF_EXT_DEFINITION));
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    std::vector<std::string> types;
    for (const Row& row : ReadTable(DBF_TABLE_CONTACT)) types.push_back(row.fields.at("CONT_TYPE"));
    // The deleted second record is listed too and keeps its 0, while the live ones on both sides
    // of it were marked with 1.
    EXPECT_EQ(types, (std::vector<std::string>{"1", "0", "1"}));
}

TEST_F(RestoreTest, ATagOnlyTheIndexFileHasBecomesAnIndexDefinition) {
    AddContacts(2);
    std::vector<xbase::TagSpec> tags;
    {
        xbase::Engine engine;
        engine.settings().protect_existing = false;
        auto file = xbase::DataFile::Open(engine, DataPath(DBF_TABLE_CONTACT));
        ASSERT_TRUE(file);
        {
            auto tagFile = xbase::IndexFile::Open(*file, IndexPath(DBF_TABLE_CONTACT));
            ASSERT_TRUE(tagFile);
            tags = tagFile->TagList();
            tagFile->Close();
        }
        // The members are name, key, filter, unique and descending. The key uses functions and
        // number constants around CITY, so the restore has to pick the field names out of the
        // expression to make a definition.
        tags.push_back({"XTRA", "UPPER(SUBSTR(CITY,1,20))+UNIQUE_ID", ".NOT.DELETED()", false, false});
        auto tagFile = xbase::IndexFile::Create(*file, IndexPath(DBF_TABLE_CONTACT), tags);
        ASSERT_TRUE(tagFile);
        tagFile->Close();
        file->Close();
    }
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    WithOpenDatabase([&](CDbfDatabase& db) {
        CDbfSchema& schema = *db.GetTableSchema(DBF_TABLE_CONTACT);
        CVaultNumberList numbers;
        (void)schema.GetAllIndexNumbers(numbers);
        const CDbfIndexDefinition* added = nullptr;
        // Index numbers start at 1 and slots at 0, hence the subtraction.
        for (int32_t number : numbers)
            if (schema.IndexAtSlot(number - 1)->TagName() == "XTRA") added = schema.IndexAtSlot(number - 1);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(std::string(added->Name()), "User defined index #1");
        // Two key fields, in the order of the expression: the constants 1 and 20 and the function
        // names are not counted as fields.
        EXPECT_EQ(added->KeyFields().GetSize(), 2);
        EXPECT_EQ(added->KeyFields()[0], schema.FindFieldIdByEngineName("CITY"));
        EXPECT_EQ(added->KeyFields()[1], schema.FindFieldIdByEngineName("UNIQUE_ID"));
    });
}

TEST_F(RestoreTest, ADamagedDefinitionKeepsTheBlobStoreAndTheTables) {
    LONG blob = 0;
    WithOpenDatabase([&](CDbfDatabase& db) {
        // The length 9 is that of the text without its terminator, and the comparison at the end
        // uses the stored length in the same way.
        blob = db.GetBlobStore().Append("note text", 9);
        ASSERT_GT(blob, 0);
        // The history record refers to its text by the blob id, encoded as text in field 26. It
        // stays meaningful only while the store that gave out the id is kept.
        Append(db, DBF_TABLE_HISTORY,
               {{"UNIQUE_ID", Id(5)}, {EngineName(db, DBF_TABLE_HISTORY, 26), EncodeInt6(blob)}});
        Append(db, DBF_TABLE_EMAIL, {{"UNIQUE_ID", Id(6)}});
    });
    Garble(Sibling(DBF_EXT_DEFINITION));

    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    // The damaged file is kept aside, not deleted.
    EXPECT_TRUE(fs::exists(Sibling(DBF_EXT_DEFINITION) + ".bad"));
    EXPECT_EQ(LiveValues(DBF_TABLE_HISTORY, "UNIQUE_ID"), (std::vector<std::string>{Id(5)}));
    EXPECT_EQ(LiveValues(DBF_TABLE_EMAIL, "UNIQUE_ID"), (std::vector<std::string>{Id(6)}));
    WithOpenDatabase([&](CDbfDatabase& db) {
        CBedrockBuffer value;
        // The old id still finds the text because the blob store passed its own check and was not
        // made anew.
        ASSERT_TRUE(db.GetBlobStore().Read(blob, value));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.GetData()), value.GetLength()), "note text");
    });
}

TEST_F(RestoreTest, ADamagedBlobStoreIsKeptAsideWithTheTablesThatPointIntoIt) {
    WithOpenDatabase([&](CDbfDatabase& db) {
        Append(db, DBF_TABLE_HISTORY, {{"UNIQUE_ID", Id(5)}});
        Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", Id(1)}});
    });
    Garble(Sibling(DBF_EXT_BLOB));
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    EXPECT_TRUE(fs::exists(Sibling(DBF_EXT_BLOB) + ".bad"));
    EXPECT_TRUE(fs::exists(DataPath(DBF_TABLE_HISTORY) + ".bad"));
    // The history file was moved aside with the store and a new, empty one took its place; old
    // records would name ids that the new store gives to other texts or not at all.
    EXPECT_TRUE(LiveValues(DBF_TABLE_HISTORY, "UNIQUE_ID").empty());
    // Contacts are not moved aside with the store, so their records survive the same restore.
    EXPECT_EQ(LiveValues(DBF_TABLE_CONTACT, "UNIQUE_ID"), (std::vector<std::string>{Id(1)}));
}

// A restore that loses the user list (with the definition file or the blob
// store) leaves a database the users can log in to: with no users, the first
// name to log in becomes its user, and only that one is known after it.
TEST_F(RestoreTest, AfterARestoreOfTheDefinitionOrTheBlobStoreTheUsersLogIn) {
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"a zeroed definition file",
         [&] {
             // The size is taken before the stream truncates the file, so the file keeps its
             // length and only its content turns to zeros.
             const auto size = fs::file_size(Sibling(DBF_EXT_DEFINITION));
             std::ofstream out(Sibling(DBF_EXT_DEFINITION), std::ios::binary | std::ios::trunc);
             out << std::string(size, '\0');
         }},
        {"a truncated blob store",
         [&] { fs::resize_file(Sibling(DBF_EXT_BLOB), fs::file_size(Sibling(DBF_EXT_BLOB)) / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case from a new database.
        for (const auto& entry : fs::directory_iterator(fs::path(base_).parent_path())) fs::remove_all(entry.path());
        MakeDatabase();
        WithOpenDatabase([&](CDbfDatabase& db) {
            CVaultUserList* users = nullptr;
            ASSERT_EQ(db.GetUserList(&users), DAL_OK);
            ASSERT_EQ(users->BeginEdit(), DAL_OK);
            CVaultUserInfo info;
            info.m_strName = "Ann";
            CVaultUser* made = nullptr;
            ASSERT_EQ(users->AddUser(info, nullptr, 0, &made), DAL_OK);
            ASSERT_EQ(users->EndEdit(1), DAL_OK);
            // AddUser hands the new user object to the caller, who has to delete it.
            delete made;
            // Blobs enough that the half of the store cut off holds the list.
            for (int n = 0; n < 40; ++n) ASSERT_GT(db.GetBlobStore().Append(std::string(500, 'x').data(), 500), 0);
            Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", Id(1)}, {"NAME", "kept"}});
            ASSERT_EQ(db.Login("Ann"), DAL_OK);
            // With a user in the list an unknown name is refused; this is the state the restore
            // must bring back.
            EXPECT_EQ(db.Login("Nobody"), DAL_BAD_FIELD_NAME);
        });
        c.damage();
        std::vector<std::string> messages;
        EXPECT_EQ(OpenAnswering(true, nullptr, &messages), DAL_OK);
        // With the definition file lost, the users' list is lost with it and
        // the host is told so.
        if (std::string(c.what) == "a zeroed definition file") {
            EXPECT_NE(std::find(messages.begin(), messages.end(), DbfLoadString(IDS_DBF_USERS_LOST).GetString()),
                      messages.end());
        }
        WithOpenDatabase([&](CDbfDatabase& db) {
            // The order matters: with an empty user list the first name to log in becomes the
            // user, so trying "Nobody" before Ann would let the wrong name in.
            EXPECT_EQ(db.Login("Ann"), DAL_OK);
            // Ann is a user now (recovered or added): other names stay refused.
            EXPECT_EQ(db.Login("Nobody"), DAL_BAD_FIELD_NAME);
        });
        EXPECT_EQ(LiveValues(DBF_TABLE_CONTACT, "UNIQUE_ID"), (std::vector<std::string>{Id(1)}));
    }
}

// A damaged index page is reported when it is read; the next open offers the
// repair, which rebuilds the index from the records.
TEST_F(RestoreTest, ADamagedIndexPageIsReportedAndRepairedAtTheNextOpen) {
    AddContacts(30);
    {
        // The last page of the contact index: a key count no page can hold.
        std::fstream io(IndexPath(DBF_TABLE_CONTACT), std::ios::binary | std::ios::in | std::ios::out);
        // The position is byte 2 of the last 512-byte page, counted back from the end of the file.
        // The two bytes, low byte first, make 0x7FFF, or 32767.
        io.seekp(static_cast<std::streamoff>(fs::file_size(IndexPath(DBF_TABLE_CONTACT)) - 512 + 2));
        io.write("\xFF\x7F", 2);
    }
    {
        xbase::Engine engine;
        auto data = xbase::DataFile::Open(engine, DataPath(DBF_TABLE_CONTACT));
        ASSERT_TRUE(data);
        auto index = xbase::IndexFile::Open(*data, IndexPath(DBF_TABLE_CONTACT));
        ASSERT_TRUE(index);
        bool reported = false;
        // The damaged page may belong to any tag, so each tag is walked from its top and one
        // report of damage is enough.
        for (xbase::Tag* tag : index->Tags()) {
            int rc = tag->Top();
            // A negative result ends the walk. The limit of 100 steps is well above the 30 keys of
            // a whole tag and keeps the loop from running on if damaged links lead in a circle.
            for (int steps = 0; rc >= 0 && !tag->Eof() && steps < 100; ++steps) {
                int64_t moved = 0;
                rc = tag->Skip(1, &moved);
            }
            reported = reported || rc == xbase::kErrIndexDamage;
        }
        EXPECT_TRUE(reported);
        EXPECT_EQ(MapEngineError(xbase::kErrIndexDamage), DAL_INDEX_ERROR);
    }
    std::string question;
    EXPECT_EQ(OpenAnswering(false, &question), DAL_CANCELLED);
    EXPECT_FALSE(question.empty());
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    xbase::Engine engine;
    auto data = xbase::DataFile::Open(engine, DataPath(DBF_TABLE_CONTACT));
    ASSERT_TRUE(data);
    xbase::IndexOptions checked;
    checked.check_data = true;
    auto index = xbase::IndexFile::Open(*data, IndexPath(DBF_TABLE_CONTACT), checked);
    ASSERT_TRUE(index) << engine.error();
    std::string description;
    EXPECT_EQ(index->Check(&description), 0) << description;
    // All 30 contacts are back in the record id tag, so the rebuild worked from the records and
    // not from the damaged pages.
    EXPECT_EQ(index->TagByName("45RECID")->Count(), 30);
}

TEST_F(RestoreTest, SharingErrorsEndTheRestoreWithoutTouchingAFile) {
    WithOpenDatabase([&](CDbfDatabase& db) { Append(db, DBF_TABLE_ACTIVITY, {{"UNIQUE_ID", Id(3)}}); });
    const std::string relation = DataPath(DBF_TABLE_RELATION);
    const auto relationSize = fs::file_size(relation);
    {
        // The relation file held without any sharing: the activities stay.
        testkit::ChildProcess child(testkit::BinaryPath("maintenance_child"));
        ASSERT_EQ(child.Send("hold " + relation + " -"), "ok");
        standin::StandinHost host;
        CDbfDatabase db(&host);
        // The probe of the relation file in PrepareRestore fails with a sharing violation, which
        // GiveUpStatus turns into DAL_IN_USE before the file could be moved aside.
        EXPECT_EQ(db.Restore(CBedrockPath(base_.c_str())), DAL_IN_USE);
        ASSERT_EQ(child.Send("release"), "ok");
    }
    EXPECT_EQ(fs::file_size(relation), relationSize);
    EXPECT_EQ(LiveValues(DBF_TABLE_ACTIVITY, "UNIQUE_ID"), (std::vector<std::string>{Id(3)}));
    {
        // An index the engine cannot read and that cannot be deleted ends the
        // repair with the mapped error.
        Garble(IndexPath(DBF_TABLE_ACTIVITY));
        testkit::ChildProcess child(testkit::BinaryPath("maintenance_child"));
        // The child lets others read the index but not replace it, so the damage is seen and the
        // repair then fails.
        ASSERT_EQ(child.Send("hold " + IndexPath(DBF_TABLE_ACTIVITY) + " r"), "ok");
        standin::StandinHost host;
        CDbfDatabase db(&host);
        EXPECT_EQ(db.Restore(CBedrockPath(base_.c_str())), DAL_IN_USE);
        ASSERT_EQ(child.Send("release"), "ok");
    }
    EXPECT_EQ(LiveValues(DBF_TABLE_ACTIVITY, "UNIQUE_ID"), (std::vector<std::string>{Id(3)}));
    // Once the child has let go, the same damage is repaired, so the failed attempt left nothing
    // that blocks a later one.
    EXPECT_EQ(OpenAnswering(true), DAL_OK);
    EXPECT_TRUE(IndexHasKey(DBF_TABLE_ACTIVITY, DBF_TAG_RECORD_ID, Id(3)));
}

TEST_F(RestoreTest, AnUninstalledLocaleIsConvertedOnlyWithConsent) {
    const uint32_t foreign = 0x7F7F;
    // The test needs a locale that the machine does not have; if this one were installed, Open
    // would have no reason to ask.
    ASSERT_FALSE(IsValidLocale(foreign, LCID_INSTALLED));
    AddContacts(2);
    StoreLocale(foreign);

    std::string question;
    EXPECT_EQ(OpenAnswering(false, &question), DAL_CANCELLED);
    EXPECT_NE(question.find("language"), std::string::npos) << question;
    EXPECT_EQ(StoredLocale(), foreign);

    // This host is kept outside OpenAnswering because the calls it recorded are examined after the
    // database is closed.
    standin::StandinHost host;
    host.QueueAnswers({true});
    {
        CDbfDatabase db(&host);
        EXPECT_EQ(db.Open(CBedrockPath(base_.c_str())), DAL_OK);
        db.Close();
    }
    EXPECT_EQ(StoredLocale(), GetUserDefaultLCID());
    bool maintained = false;
    // The progress title shows that the conversion went through the maintenance, so the indexes
    // were worked on and not just the locale word in the definition file.
    for (const auto& call : host.CallsOf("StartProgress")) maintained |= call.text == "Starting maintenance";
    EXPECT_TRUE(maintained);
    EXPECT_TRUE(IndexHasKey(DBF_TABLE_CONTACT, DBF_TAG_RECORD_ID, Id(2)));
}

TEST_F(RestoreTest, ALocaleConversionAnswersTheMaintenanceStatus) {
    StoreLocale(0x7F7F);
    // Twenty bytes are less than the 32-byte fixed part of a DBF header, so the group file cannot
    // be opened and the maintenance has to fail.
    fs::resize_file(DataPath(DBF_TABLE_GROUP), 20);
    standin::StandinHost host;
    CDbfDatabase db(&host);
    EXPECT_EQ(db.ConvertLocale(CBedrockPath(base_.c_str()), GetUserDefaultLCID()), DAL_ERROR);
    // The indexes were not converted, so the locale stays what it was.
    EXPECT_EQ(StoredLocale(), 0x7F7Fu);
    host.QueueAnswers({true});
    // Consent does not help while the table is unreadable, and Open answers with its own status
    // instead of the DAL_ERROR that ConvertLocale gives.
    EXPECT_EQ(db.Open(CBedrockPath(base_.c_str())), DAL_OPEN_FAILED);
}

TEST(RepairHelpers, FieldIdsComeOnlyFromNamesOfTheDriversForm) {
    CDbfSchema schema;
    const std::set<int32_t> none;
    struct Case {
        const char* name;
        bool derive;
        int32_t id;
    } cases[] = {
        {"USR1007", true, 1007}, {"USR0999", true, 0}, {"USR10070", true, 0},  {"XYZ1007", true, 0},
        {"USR10A7", true, 0},    {"NAME2", true, 0},   {"NAME2", false, 1000},
    };
    // With `derive` set, the id comes from "USR" followed by exactly four digits of 1000 or more,
    // and 0 means that the name gives none: 0999 is too low, 10070 too long, 10A7 no number.
    // Without it, the name does not matter and the first free id, 1000, is given.
    for (const Case& c : cases) EXPECT_EQ(DbfRepairFieldId(schema, c.name, c.derive, none), c.id) << c.name;
    // An id already in the taken set is not given twice: the name form is right, but the answer is
    // 0. In the next check 1000 and 1001 are taken, so the search goes on to 1002.
    EXPECT_EQ(DbfRepairFieldId(schema, "USR1007", true, {1007}), 0);
    EXPECT_EQ(DbfRepairFieldId(schema, "OTHER", false, {1000, 1001}), 1002);
}

TEST(RepairHelpers, KeyExpressionsNameTheirFields) {
    // Function names, number constants and the quoted separators are left out, and the fields come
    // in the order in which they stand.
    EXPECT_EQ(DbfKeyExpressionFields("UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- "
                                     "STR(PUB_STATUS,1,0)-UNIQUE_ID"),
              (std::vector<std::string>{"COMPANY", "LNAME", "PUB_STATUS", "UNIQUE_ID"}));
    EXPECT_EQ(DbfKeyExpressionFields("USER+UNIQUE_ID"), (std::vector<std::string>{"USER", "UNIQUE_ID"}));
    // The two-letter name AB is passed over, while four-letter names such as USER are kept.
    EXPECT_EQ(DbfKeyExpressionFields("AB+CDEF"), (std::vector<std::string>{"CDEF"}));
}

TEST(RepairHelpers, TheTailRepairCountsCompleteRecords) {
    testkit::TempDir dir;
    const std::string path = (dir.path() / "t.dbf").string();
    auto make = [&](int records) {
        xbase::Engine engine;
        engine.settings().protect_existing = false;
        auto file = xbase::DataFile::Create(engine, path, {{"NAME", 'C', 10, 0}});
        for (int n = 0; n < records; ++n) {
            file->AppendStart();
            file->Blank();
            file->AssignText(*file->FieldByName("NAME"), "r" + std::to_string(n));
            file->Append();
        }
        const int header = file->HeaderLength();
        file->Close();
        return header;
    };
    auto count = [&]() {
        xbase::Engine engine;
        auto file = xbase::DataFile::Open(engine, path);
        // The value -1 for a file that does not open is kept apart from 0, which the last case
        // expects from a readable table without records.
        const int32_t n = file ? file->RecordCount() : -1;
        if (file) file->Close();
        return n;
    };
    struct Case {
        const char* what;
        int cut;  // bytes taken off the end
        bool cutExpected;
        int32_t records;
    } cases[] = {
        {"whole file", 0, false, 3},
        {"end-of-file byte missing", 1, false, 3},
        {"half of the last record missing", 6, true, 2},
        {"two records and a half missing", 28, true, 0},
    };
    // A record is 11 bytes, the deletion flag and ten for NAME, so three records and the end mark
    // take 34 after the header. Cutting 6 leaves 28, two records and 6 bytes over; cutting 28
    // leaves 6, not even one record.
    for (const Case& c : cases) {
        make(3);
        fs::resize_file(path, fs::file_size(path) - c.cut);
        bool cut = false;
        EXPECT_EQ(DbfRepairDataTail(path.c_str(), &cut), DAL_OK) << c.what;
        EXPECT_EQ(cut, c.cutExpected) << c.what;
        EXPECT_EQ(count(), c.records) << c.what;
        // Header count and size agree afterwards: a second pass has nothing to do.
        EXPECT_EQ(DbfRepairDataTail(path.c_str(), &cut), DAL_OK);
        // The flag is not reset between the passes, so after a case that cut something the
        // function itself must write false here.
        EXPECT_FALSE(cut) << c.what;
    }
    const int header = make(1);
    // One byte short of the header, there is no whole header to count records from, so this is an
    // error and not a tail to cut.
    fs::resize_file(path, header - 1);
    bool cut = false;
    EXPECT_EQ(DbfRepairDataTail(path.c_str(), &cut), DAL_ERROR);
}

}  // namespace
