#pragma once
// How tables, cursors, lookups and the change polling reach the files of an
// open database: the engine handle slots and schema of each table, the table
// lists, the collection of record numbers under a key prefix, and the refresh
// of tags after another process changed a table.
//
// A slot is the database member that holds a handle. Holders keep the slot's
// address and read the handle through it at each use, so a close and reopen of
// the table files reaches every holder.
#include <cstdint>
#include <memory>
#include <vector>

#include "store/file_set.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

class CDbfSchema;
class CDbfTableList;

using CDbfDataSlot = std::unique_ptr<xbase::DataFile>;
using CDbfIndexSlot = std::unique_ptr<xbase::IndexFile>;

// Table indexes 0 to 4 have a table list; the relation table has none.
inline constexpr int DBF_TABLE_LIST_COUNT = 5;
// The relation tags, in this order, as the database keeps them.
inline constexpr int DBF_RELATION_TAG_COUNT = 8;

// The database object owns one and points it at its own members.
class CDbfTableFiles {
public:
    CDbfTableFiles();

    // Wiring by the database (any argument may be null).
    void SetTable(int tableIndex, CDbfSchema* schema, CDbfDataSlot* dataSlot, CDbfIndexSlot* indexSlot);
    void SetTableList(int tableIndex, CDbfTableList* list);
    // The database's relation tag array; it counts as existing while it holds tags.
    void SetRelationTags(const std::vector<xbase::Tag*>* tags) { m_relationTags = tags; }

    // 0. For table index 0 to 5 the schema and the two slots' addresses; for
    // any other index all three outputs become null.
    [[nodiscard]] int GetTableFiles(int tableIndex, CDbfSchema** schema, CDbfDataSlot** dataSlot,
                                    CDbfIndexSlot** indexSlot) const;
    // 0. The list of table index 0 to 4; null for any other index.
    [[nodiscard]] int GetTableList(int tableIndex, CDbfTableList** list) const;
    // 0. Appends, in tag order, the record numbers of the entries of the named
    // tag whose key begins with the prefix; adds nothing for an unknown table
    // or tag or when no key begins with it.
    [[nodiscard]] int CollectKeyMatches(int tableIndex, const char* prefix, const char* tagName,
                                        std::vector<int32_t>& recordNumbers) const;
    // Drops the cached index blocks of the relation tags and, for table index 0
    // to 4, of every tag of that table, and puts each tag on its first entry.
    [[nodiscard]] int RefreshRelationTags(int tableIndex) const;

private:
    CDbfSchema* m_schemas[DBF_TABLE_COUNT];
    CDbfDataSlot* m_dataSlots[DBF_TABLE_COUNT];
    CDbfIndexSlot* m_indexSlots[DBF_TABLE_COUNT];
    CDbfTableList* m_lists[DBF_TABLE_LIST_COUNT];
    const std::vector<xbase::Tag*>* m_relationTags = nullptr;
};

// Drops a tag's cached blocks without waiting for the clock's next second,
// then puts the tag on its first entry.
void DbfRefreshTag(xbase::Tag& tag);
