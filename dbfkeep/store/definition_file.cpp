#include "store/definition_file.h"

#include <algorithm>
#include <new>
#include <string>

#include "mfc/exceptions.h"
#include "mfc/file.h"
#include "store/status.h"
#include "store/table_layout.h"
#include "win32/win32.h"

namespace {
bool g_loadComplete = true;
}  // namespace

bool DbfDefinitionLoadComplete() { return g_loadComplete; }

CDbfDefinitionFile::CDbfDefinitionFile(DbfDefinitionHeader& header, CKeyedValueStore& keyedValues,
                                       CDbfSchema* const (&schemas)[DBF_TABLE_COUNT])
    : m_header(header), m_keyedValues(keyedValues) {
    for (int i = 0; i < DBF_TABLE_COUNT; ++i) m_schemas[i] = schemas[i];
}

CDbfDefinitionFile::CDbfDefinitionFile(DbfDefinitionHeader& header, CKeyedValueStore& keyedValues,
                                       CDbfSchema (&schemas)[DBF_TABLE_COUNT])
    : m_header(header), m_keyedValues(keyedValues) {
    for (int i = 0; i < DBF_TABLE_COUNT; ++i) m_schemas[i] = &schemas[i];
}

void CDbfDefinitionFile::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        m_header.m_strVersion = DBF_VERSION_TEXT;
        m_header.m_nVersion = DDF_VERSION;
        ar << m_header.m_strVersion << static_cast<int>(m_header.m_nVersion)
           << static_cast<unsigned>(m_header.m_nLocale) << static_cast<int>(m_header.m_nUserListId)
           << static_cast<int>(m_header.m_nStatusRecordId) << static_cast<int>(m_header.m_nReserved);
        // Storing the keyed values always answers DAL_OK; only a load can fail.
        (void)m_keyedValues.Serialize(ar);
    } else {
        g_loadComplete = true;
        int version = 0, userList = 0, statusRecord = 0, reserved = 0;
        unsigned locale = 0;
        ar >> m_header.m_strVersion >> version >> locale >> userList >> statusRecord >> reserved;
        m_header.m_nVersion = version;
        m_header.m_nLocale = locale;
        m_header.m_nUserListId = userList;
        m_header.m_nStatusRecordId = statusRecord;
        m_header.m_nReserved = reserved;
        // Keyed values that cannot be read back do not stop the load.
        if (m_keyedValues.Serialize(ar) != DAL_OK) g_loadComplete = false;
    }
    for (CDbfSchema* schema : m_schemas) schema->Serialize(ar);
}

DALStatus CDbfDefinitionFile::Write(const char* path) {
    // The image goes to a sibling first and replaces the file in one rename, so
    // a crash or a full disk part-way leaves the previous definition whole.
    const std::string pending = std::string(path) + ".new";
    DALStatus status = WriteImage(pending.c_str());
    if (status == DAL_OK && !MoveFileEx(pending.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        status = MapWin32Error(GetLastError());
    }
    if (status != DAL_OK) {
        const DWORD error = GetLastError();
        DeleteFile(pending.c_str());
        SetLastError(error);
    }
    return status;
}

DALStatus CDbfDefinitionFile::WriteImage(const char* path) {
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error))
        return MapWin32Error(static_cast<unsigned long>(error.m_lOsError));
    try {
        CArchive ar(&file, CArchive::store);
        Serialize(ar);
        ar.Close();
        file.Flush();
        file.Close();
    } catch (const CFileException& e) {
        file.Abort();
        return MapWin32Error(static_cast<unsigned long>(e.m_lOsError));
    } catch (const CArchiveException&) {
        file.Abort();
        return DAL_FILE_ERROR;
    } catch (const std::bad_alloc&) {
        file.Abort();
        return DAL_NO_MEMORY;
    }
    return DAL_OK;
}

DALStatus CDbfDefinitionFile::Load(const CBedrockBuffer& image) {
    try {
        CBedrockMemFile file(image);
        CArchive ar(&file, CArchive::load);
        Serialize(ar);
    } catch (const CArchiveException&) {
        return DAL_FILE_ERROR;
    } catch (const CFileException&) {
        return DAL_FILE_ERROR;
    } catch (const std::bad_alloc&) {
        return DAL_NO_MEMORY;
    }
    return DAL_OK;
}

DALStatus CDbfDefinitionFile::Read(const char* path) {
    CBedrockBuffer image;
    if (!BedrockReadFileToBuffer(path, image)) return MapWin32Error(GetLastError());
    return Load(image);
}

void CDbfDefinitionFile::Upgrade() {
    if (m_header.m_nVersion != DDF_VERSION_300) return;
    m_header.m_nVersion = DDF_VERSION;
    int count = 0;
    const DbfTagDefinition* contact = GetTagTable(DBF_TABLE_CONTACT, &count);
    m_schemas[DBF_TABLE_CONTACT]->ReapplyTagTable(contact, std::min(count, DDF_UPGRADE_CONTACT_INDEXES));
    const DbfTagDefinition* group = GetTagTable(DBF_TABLE_GROUP, &count);
    m_schemas[DBF_TABLE_GROUP]->ReapplyTagTable(group, std::min(count, DDF_UPGRADE_GROUP_INDEXES));
}
