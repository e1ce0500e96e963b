// The database object's cursor factories and releases, the record existence
// test, the contact-name lookup from the index alone, the relation cursor
// forwards and the dump.
//
// Every object handed out belongs to the caller until its release; the
// database keeps no list of them.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "driver/database.h"
#include "store/table_layout.h"
#include "tables/activity_cursor.h"
#include "tables/contact_cursor.h"
#include "tables/email_cursor.h"
#include "tables/group_cursor.h"
#include "tables/history_cursor.h"
#include "tables/relation.h"

namespace {

// The fast-name tag of the contact table: UNIQUE_ID, one digit of PUB_STATUS,
// then the first 100 characters of NAME.
constexpr char DBF_TAG_FAST_NAME[] = "10FAST_NM";
constexpr size_t FAST_NAME_ACCESS_AT = CVaultId::LENGTH;
constexpr size_t FAST_NAME_TEXT_AT = CVaultId::LENGTH + 1;

// A tag of a table's index file by name; null when the index is closed or
// has no such tag (the engine's missing-tag error is not left behind).
xbase::Tag* FindTableTag(CDbfIndexSlot* slot, const char* name) {
    xbase::IndexFile* index = slot != nullptr ? slot->get() : nullptr;
    if (index == nullptr) return nullptr;
    xbase::Settings& settings = index->engine().settings();
    const bool saved = settings.missing_tag_is_error;
    settings.missing_tag_is_error = false;
    xbase::Tag* tag = index->TagByName(name);
    settings.missing_tag_is_error = saved;
    if (tag == nullptr) index->engine().ClearError();
    return tag;
}

// Only a whole id is looked for: a seek over a shorter text would answer for
// whichever record's id begins with it (and an empty text for any record).
bool IsWholeId(const char* id) { return id != nullptr && strnlen(id, CVaultId::LENGTH + 1) == CVaultId::LENGTH; }

// Seeks the whole id; the tag's current key when found, empty when not.
std::string SeekId(xbase::Tag& tag, const char* id) {
    const std::string text(id, CVaultId::LENGTH);
    if (tag.Seek(text) != xbase::kSeekFound || !tag.HasCurrent()) return {};
    std::string key = tag.CurrentKey();
    if (key.size() < text.size() || key.compare(0, text.size(), text) != 0) return {};
    return key;
}

int TableOfKind(int kind) {
    switch (kind) {
        case 1: return DBF_TABLE_CONTACT;
        case 2: return DBF_TABLE_ACTIVITY;
        case 4: return DBF_TABLE_HISTORY;
        case 8: return DBF_TABLE_EMAIL;
        case 16: return DBF_TABLE_GROUP;
        default: return -1;
    }
}

// Stamps arrive as the 4-byte time values the client read from CTIME/ETIME.
struct Stamps {
    CBedrockTime create, edit;
    const CBedrockTime* createAt = nullptr;
    const CBedrockTime* editAt = nullptr;
    Stamps(const uint32_t* createStamp, const uint32_t* editStamp) {
        if (createStamp) create = CBedrockTime(*createStamp), createAt = &create;
        if (editStamp) edit = CBedrockTime(*editStamp), editAt = &edit;
    }
};

}  // namespace

// One factory body for every record table: Cursor is the driver class, Iface
// the vault interface the client holds.
template <class Cursor, class Iface>
static int MakeCursor(CDbfDatabase& db, int tableIndex, Iface** out, Cursor** made) {
    if (out) *out = nullptr;
    *made = new (std::nothrow) Cursor(db.GetDataSlot(tableIndex), db.GetIndexSlot(tableIndex),
                                      db.GetTableSchema(tableIndex), db.GetTableList(tableIndex));
    return *made != nullptr ? DAL_OK : DAL_NO_MEMORY;
}

template <class Cursor, class Iface>
static int NewCursorOf(CDbfDatabase& db, int tableIndex, Iface** out) {
    if (!out) return DAL_ERROR;  // nowhere to hand the cursor
    Cursor* cursor = nullptr;
    if (int status = MakeCursor(db, tableIndex, out, &cursor); status != DAL_OK) return status;
    cursor->Reset();
    *out = cursor;
    return DAL_OK;
}

// The positioned cursor is handed out also when the stamp check reports the
// record changed or deleted: the caller sees it and releases it.
template <class Cursor, class Iface, class Position>
static int OpenCursorOf(CDbfDatabase& db, int tableIndex, Iface** out, const uint32_t* createStamp,
                        const uint32_t* editStamp, Position position) {
    if (!out) return DAL_ERROR;  // nowhere to hand the cursor
    Cursor* cursor = nullptr;
    if (int status = MakeCursor(db, tableIndex, out, &cursor); status != DAL_OK) return status;
    if (int status = position(*cursor); status != DAL_OK) {
        delete cursor;
        return status;
    }
    *out = cursor;
    const Stamps stamps(createStamp, editStamp);
    return cursor->CheckUnchanged(stamps.createAt, stamps.editAt);
}

#define DBF_CURSOR_FACTORIES(Name, TableIndex)                                                                 \
    int CDbfDatabase::New##Name##Cursor(CVault##Name##Cursor** cursor) {                                       \
        return NewCursorOf<CDbf##Name##Cursor>(*this, TableIndex, cursor);                                     \
    }                                                                                                          \
    int CDbfDatabase::Open##Name##CursorAt(CVault##Name##Cursor** cursor, int32_t recordNumber,                \
                                           const uint32_t* createStamp, const uint32_t* editStamp) {           \
        return OpenCursorOf<CDbf##Name##Cursor>(*this, TableIndex, cursor, createStamp, editStamp,             \
                                                [&](CDbfCursor& c) { return c.GoToRecord(recordNumber, 0); }); \
    }                                                                                                          \
    int CDbfDatabase::Open##Name##CursorById(CVault##Name##Cursor** cursor, const char* id,                    \
                                             const uint32_t* createStamp, const uint32_t* editStamp) {         \
        return OpenCursorOf<CDbf##Name##Cursor>(*this, TableIndex, cursor, createStamp, editStamp,             \
                                                [&](CDbfCursor& c) { return c.FindById(id, 0); });             \
    }                                                                                                          \
    int CDbfDatabase::Release##Name##Cursor(CVault##Name##Cursor* cursor) {                                    \
        delete cursor;                                                                                         \
        return DAL_OK;                                                                                         \
    }

DBF_CURSOR_FACTORIES(Group, DBF_TABLE_GROUP)
DBF_CURSOR_FACTORIES(Email, DBF_TABLE_EMAIL)
DBF_CURSOR_FACTORIES(History, DBF_TABLE_HISTORY)
DBF_CURSOR_FACTORIES(Activity, DBF_TABLE_ACTIVITY)
DBF_CURSOR_FACTORIES(Contact, DBF_TABLE_CONTACT)

#undef DBF_CURSOR_FACTORIES

// ------------------------------------------------------------------ existence and names

int CDbfDatabase::RecordExists(int kind, const char* id) {
    try {
        const int tableIndex = TableOfKind(kind);
        if (tableIndex < 0) return DAL_ERROR;
        xbase::Tag* tag = FindTableTag(GetIndexSlot(tableIndex), DBF_TAG_RECORD_ID);
        if (tag == nullptr) return DAL_ERROR;
        if (!IsWholeId(id)) return DAL_NO_RECORD;
        return SeekId(*tag, id).empty() ? DAL_NO_RECORD : DAL_OK;
    } catch (DALStatus status) {
        return status;
    }
}

int CDbfDatabase::FindContactName(const char* id, CString& name, int* visible) {
    try {
        xbase::Tag* tag = FindTableTag(GetIndexSlot(DBF_TABLE_CONTACT), DBF_TAG_FAST_NAME);
        if (tag == nullptr || !IsWholeId(id)) return DAL_ABSENT;
        const std::string key = SeekId(*tag, id);
        if (key.size() <= FAST_NAME_ACCESS_AT) return DAL_ABSENT;
        const bool isPublic = key[FAST_NAME_ACCESS_AT] - '0' == ACCESS_PUBLIC;
        const bool seen = isPublic || IsPrivateRecord(id, static_cast<int32_t>(tag->RecordNumber()));
        if (visible) *visible = seen ? 1 : 0;
        // Another user's private contact is found but its name stays hidden, so
        // that no caller can show it by mistake.
        if (!seen) {
            name.Empty();
            return DAL_OK;
        }
        const size_t end = std::min(key.size(), tag->key_length());
        CString text(end > FAST_NAME_TEXT_AT ? key.substr(FAST_NAME_TEXT_AT, end - FAST_NAME_TEXT_AT).c_str() : "");
        text.Trim();
        name = text;
        return DAL_OK;
    } catch (DALStatus status) {
        return status;
    }
}

// ------------------------------------------------------------------ relation cursor

int CDbfDatabase::OpenRelationCursor(CDbfRelationCursor** cursor) {
    return DbfOpenRelationCursor(m_tableFiles, cursor);
}

int CDbfDatabase::OpenRelationCursorAt(CDbfRelationCursor** cursor, int32_t recordNumber) {
    return DbfOpenRelationCursorAt(m_tableFiles, cursor, recordNumber);
}

int CDbfDatabase::CloseRelationCursor(CDbfRelationCursor* cursor) { return DbfCloseRelationCursor(cursor); }

// ------------------------------------------------------------------ dump

void CDbfDatabase::Dump(CDumpContext&) const {
    if (m_path.IsEmpty()) return;
    auto text = [this](uint32_t key) {
        CBedrockBuffer value;
        if (m_keyedValues.GetValue(key, value) != DAL_OK || value.GetLength() == 0) return std::string();
        std::string s(reinterpret_cast<const char*>(value.GetData()), value.GetLength());
        s.resize(strnlen(s.c_str(), s.size()));  // a stored text may carry its terminating zero
        return s;
    };
    std::cout << "Driver Extended" << text(10) << " ===== " << text(20) << std::endl;
}
