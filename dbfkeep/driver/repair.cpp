// The repair of the six tables during a restore: missing files made anew, a
// damaged tail cut off, the schema brought into line with the fields and tags
// the files really have (matched by engine name), and the index rebuilt when
// anything changed.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "driver/maintenance.h"
#include "store/helpers.h"
#include "store/resource.h"
#include "store/status.h"
#include "store/strings.h"
#include "store/table_layout.h"

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The id of the live field with this engine name, exactly or else without
// regard to case (expressions of other tools may spell names in lower case).
int32_t FieldIdByName(CDbfSchema& schema, const std::string& name) {
    int32_t id = schema.FindFieldIdByEngineName(name.c_str());
    if (id >= 0) return id;
    CVaultFieldList ids;
    schema.GetFieldIds(ids);
    const std::string wanted = Upper(name);
    for (int32_t candidate : ids) {
        const CDbfFieldDefinition* field = schema.FindField(candidate);
        if (field && Upper(static_cast<const char*>(field->EngineName())) == wanted) return candidate;
    }
    return -1;
}

// The value type a field that only the data file has is given. A type whose
// engine field would not be the file's field (a date-only field is eight
// characters wide) falls back to character, so the schema describes the file.
uint32_t FileFieldType(const xbase::Field& field) {
    uint32_t type = 1;
    if (field.type() == 'N')
        type = 2;
    else if (field.length() == 6)
        type = DBF_TYPE_DATE_ONLY;
    DbfEngineField engine;
    if (EngineFieldForType(type, field.length(), field.decimals(), &engine) != DAL_OK || engine.type != field.type() ||
        engine.length != field.length())
        type = field.type() == 'N' ? 2 : 1;
    return type;
}

// A user index tag's own number ("USRNDX" and three digits); 0 for other names.
int32_t UserTagNumber(const std::string& tagName) {
    if (tagName.size() != 9 || Upper(tagName.substr(0, 6)) != "USRNDX") return 0;
    int32_t number = 0;
    for (size_t i = 6; i < 9; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(tagName[i]))) return 0;
        number = number * 10 + (tagName[i] - '0');
    }
    return number;
}

bool IndexSlotFree(CDbfSchema& schema, int32_t number) {
    return number >= 1 && number <= DBF_LAST_INDEX_NUMBER && schema.IndexAtSlot(number - 1) == nullptr;
}

}  // namespace

int32_t DbfRepairFieldId(CDbfSchema& schema, const char* engineName, bool derive, const std::set<int32_t>& taken) {
    auto free = [&](int32_t id) { return schema.FindField(id) == nullptr && taken.count(id) == 0; };
    if (derive) {
        const std::string name = engineName ? engineName : "";
        if (name.size() != 7) return 0;
        int32_t id = 0;
        for (size_t i = 3; i < 7; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
            id = id * 10 + (name[i] - '0');
        }
        if (id < DBF_FIRST_USER_FIELD_ID || id > DBF_LAST_USER_FIELD_ID) return 0;
        if (name != static_cast<const char*>(DbfUserFieldName(id))) return 0;
        return free(id) ? id : 0;
    }
    for (int32_t id = DBF_FIRST_USER_FIELD_ID; id <= DBF_LAST_USER_FIELD_ID; ++id)
        if (free(id)) return id;
    return 0;
}

std::vector<std::string> DbfKeyExpressionFields(const std::string& expression) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= expression.size()) {
        size_t stop = expression.find_first_of("-+", start);
        if (stop == std::string::npos) stop = expression.size();
        std::string piece = expression.substr(start, stop - start);
        start = stop + 1;
        if (TrimBlanks(piece).size() <= 3) continue;
        const size_t open = piece.rfind('(');
        if (open != std::string::npos) {
            piece = piece.substr(open + 1);
            const size_t close = piece.find(')');
            if (close != std::string::npos) piece = piece.substr(0, close);
            const size_t comma = piece.find(',');
            if (comma != std::string::npos) piece = piece.substr(0, comma);
        }
        piece = TrimBlanks(piece);
        if (!piece.empty()) names.push_back(piece);
    }
    return names;
}

int CDbfMaintenance::RepairTables(int rebuildAll) {
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        const int status = RepairTable(table, rebuildAll);
        if (status != DAL_OK) return status;
    }
    return DAL_OK;
}

int CDbfMaintenance::RepairTable(int table, int rebuildAll) {
    if (m_db.m_pProgress->Step(-1, nullptr) != DAL_OK) return DAL_CANCELLED;
    CDbfSchema& schema = *m_db.m_pSchemas[table];
    xbase::Engine& engine = m_db.m_engine;
    const CBedrockPath dataPath = CDbfDatabase::SiblingOf(m_db.m_path, g_dbfDataExtensions[table]);
    const CBedrockPath indexPath = CDbfDatabase::SiblingOf(m_db.m_path, g_dbfIndexExtensions[table]);
    CDbfDataSlot data;
    CDbfIndexSlot index;
    auto finish = [&](int result) {
        if (index) index->Close();
        index.reset();
        if (data) data->Close();
        data.reset();
        return result;
    };

    {
        CFile probe;
        CFileException error;
        if (!probe.Open(dataPath, CFile::modeRead | CFile::shareDenyWrite, &error)) {
            const DWORD code = static_cast<DWORD>(error.m_lOsError);
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return MapWin32Error(code);
            return finish(m_db.CreateTableFiles(schema, dataPath, indexPath, &data, &index));
        }
        probe.Abort();
    }

    bool repaired = false;
    bool cut = false;
    int status = DbfRepairDataTail(dataPath, &cut);
    if (status != DAL_OK) return status;
    repaired = cut;

    if ((status = DbfOpenDataFile(engine, dataPath, &data)) != DAL_OK) return finish(status);

    // Fields the schema has, found in the file by engine name.
    const std::vector<xbase::Field>& fields = data->Fields();
    CVaultFieldList ids;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)schema.GetFieldIdsByPosition(ids);
    for (int32_t id : ids) {
        CVaultFieldDefinition* found = nullptr;
        if (schema.GetFieldDefinition(id, &found) != DAL_OK || !found) return finish(DAL_BAD_DEFINITION);
        CDbfFieldDefinition* definition = static_cast<CDbfFieldDefinition*>(found);
        const int at = FindFieldByName(fields, definition->EngineName());
        if (at < 0) {
            if (schema.RemoveField(definition) != DAL_OK) return finish(DAL_ERROR);
            continue;
        }
        const xbase::Field& have = fields[static_cast<size_t>(at)];
        DbfEngineField expected;
        status =
            EngineFieldForType(definition->GetType(), definition->GetLength(), definition->GetDecimals(), &expected);
        if (status != DAL_OK) return finish(status);
        if (have.type() != expected.type) return finish(DAL_ERROR);
        CVaultFieldAttributes attributes;
        uint32_t mask = 0;
        if (have.length() != expected.length) {
            // A definition's length is what its type makes of it: a binary
            // field keeps 4 bytes in every 6 characters; fixed-width types
            // cannot follow the file, and the rebuild lays such a file anew.
            const uint32_t kind = definition->GetType() & 0xFFFF;
            if (kind == 1 || kind == 2) {
                attributes.m_nLength = have.length();
                mask |= VAULT_ATTR_LENGTH;
            } else if (kind == 5 && have.length() % 6 == 0) {
                attributes.m_nLength = have.length() / 6 * 4;
                mask |= VAULT_ATTR_LENGTH;
            }
        }
        if (have.decimals() != definition->GetDecimals()) {
            attributes.m_nDecimals = have.decimals();
            mask |= VAULT_ATTR_DECIMALS;
        }
        if (mask != 0) {
            status = definition->SetAttributes(attributes, mask);
            if (status != DAL_OK) return finish(status);
        }
        definition->SetPosition(at + 1);
    }

    // Fields only the file has. Names of the driver's own form keep their id;
    // they are given theirs before any other name takes a free one.
    std::vector<size_t> fileOnly;
    for (size_t k = 0; k < fields.size(); ++k)
        if (schema.FindFieldIdByEngineName(fields[k].name().c_str()) < 0) fileOnly.push_back(k);
    std::map<size_t, int32_t> idOf;
    std::set<int32_t> taken;
    for (bool derive : {true, false}) {
        for (size_t k : fileOnly) {
            if (idOf.count(k)) continue;
            const int32_t id = DbfRepairFieldId(schema, fields[k].name().c_str(), derive, taken);
            if (id == 0) continue;
            idOf[k] = id;
            taken.insert(id);
        }
    }
    const CString fieldLabel = DbfLoadString(IDS_DBF_USER_FIELD);
    int label = 0;
    for (size_t k : fileOnly) {
        if (!idOf.count(k)) return finish(DAL_NO_MEMORY);
        const xbase::Field& have = fields[k];
        CString text;
        text.Format(static_cast<const char*>(fieldLabel), ++label);
        CVaultFieldDesc description;
        description.m_nId = idOf[k];
        description.m_nType = FileFieldType(have);
        description.m_strLabel = static_cast<const char*>(text);
        description.m_nLength = (description.m_nType & 0xFFFF) == 5 ? have.length() / 6 * 4 : have.length();
        description.m_nDecimals = have.decimals();
        description.m_nFlags = DBF_FIELD_ALL_RIGHTS;
        description.m_strName = have.name();
        if (!schema.AddFieldDefinition(idOf[k], static_cast<int32_t>(k) + 1, description)) return finish(DAL_NO_MEMORY);
    }

    status = RepairIndexFile(indexPath, schema, data, index, repaired);
    if (status != DAL_OK) return finish(status);

    if (table == DBF_TABLE_CONTACT && rebuildAll) {
        const xbase::Field* type = data->FieldByName("CONT_TYPE");
        engine.ClearError();
        if (type) {
            int rc = data->Top();
            while (rc >= 0 && !data->Eof()) {
                if (!data->Deleted()) {
                    data->AssignLong(*type, 1);
                    rc = data->Write();
                    if (rc < 0) return finish(MapEngineError(rc));
                }
                rc = data->Skip(1);
            }
            if (rc < 0) return finish(MapEngineError(rc));
        }
    }

    if (repaired) {
        if (!index) {
            engine.ClearError();
            index = xbase::IndexFile::Open(*data, indexPath.str());
            if (!index || engine.error() != 0) {
                engine.ClearError();
                return finish(DAL_ENGINE_FAILED);
            }
        }
        const int rc = index->Reindex();
        if (rc < 0) return finish(MapEngineError(rc));
    }
    return finish(DAL_OK);
}

int CDbfMaintenance::RepairIndexFile(const char* indexPath, CDbfSchema& schema, CDbfDataSlot& data,
                                     CDbfIndexSlot& index, bool& repaired) {
    if (m_db.m_pProgress->Step(-1, nullptr) != DAL_OK) return DAL_CANCELLED;
    xbase::Engine& engine = m_db.m_engine;
    for (;;) {
        CFile probe;
        CFileException error;
        if (probe.Open(indexPath, CFile::modeRead | CFile::shareDenyNone, &error)) {
            probe.Abort();
            engine.ClearError();
            // An index that missed changes of the records, or that a page check
            // found damaged, is made anew too.
            xbase::IndexOptions checked;
            checked.check_data = true;
            index = xbase::IndexFile::Open(*data, indexPath, checked);
            if (index && engine.error() == 0) break;
            if (index) index->Close();
            index.reset();
            engine.ClearError();
            // An index is made again from the schema; one that cannot even be
            // deleted ends the repair.
            if (!DeleteFile(indexPath)) return MapWin32Error(GetLastError());
            continue;
        }
        const DWORD code = static_cast<DWORD>(error.m_lOsError);
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return MapWin32Error(code);
        const int status = m_db.CreateTableFiles(schema, "", indexPath, &data, &index);
        if (status != DAL_OK) return status;
        if (index) index->Close();
        index.reset();
        repaired = true;
        return DAL_OK;
    }

    // Tags the schema does not know by name become index definitions.
    std::set<std::string> known;
    CVaultNumberList numbers;
    // Fills the list from the schema in memory: always DAL_OK.
    (void)schema.GetAllIndexNumbers(numbers);
    for (int32_t number : numbers)
        if (const CDbfIndexDefinition* definition = schema.IndexAtSlot(number - 1))
            known.insert(Upper(static_cast<const char*>(definition->TagName())));
    const CString indexLabel = DbfLoadString(IDS_DBF_USER_INDEX);
    const std::vector<xbase::TagSpec> tags = index->TagList();
    int label = 0;
    auto finish = [&](int result) {
        index->Close();
        index.reset();
        return result;
    };
    for (size_t t = 0; t < tags.size(); ++t) {
        const xbase::TagSpec& tag = tags[t];
        if (known.count(Upper(tag.name))) continue;
        CVaultFieldList keyFields;
        for (const std::string& name : DbfKeyExpressionFields(tag.key)) {
            const int32_t id = FieldIdByName(schema, name);
            if (id < 0) return finish(DAL_BAD_FIELD_NAME);
            // An index definition holds five key fields at most.
            if (keyFields.GetSize() < 5) keyFields.Add(id);
        }
        int32_t number = UserTagNumber(tag.name);
        if (!IndexSlotFree(schema, number)) number = static_cast<int32_t>(t) + 1;
        if (!IndexSlotFree(schema, number)) {
            number = 0;
            for (int32_t n = 1; n <= DBF_LAST_INDEX_NUMBER && number == 0; ++n)
                if (IndexSlotFree(schema, n)) number = n;
            if (number == 0) return finish(DAL_NO_MEMORY);
        }
        CString text;
        text.Format(static_cast<const char*>(indexLabel), ++label);
        CDbfIndexDefinition* definition =
            schema.NewIndexDefinition(number, tag.name.c_str(), text, keyFields, tag.key.c_str(), tag.filter.c_str());
        if (!definition) return finish(DAL_NO_MEMORY);
        // Setting the flags is never refused.
        (void)definition->SetFlags(DBF_INDEX_ALL_RIGHTS);
        if (tag.filter.rfind("1=1", 0) == 0) definition->SetDuplicateMarker(1);
        known.insert(Upper(tag.name));
        repaired = true;
    }
    return finish(DAL_OK);
}
