// The conversion of a previous-version database: staging the new files,
// setting the old ones aside, converting, committing.
#include "exchange/conversion.h"

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "exchange/converter.h"
#include "exchange/definition_apply.h"
#include "exchange/definitions_collector.h"
#include "exchange/filter_registry.h"
#include "exchange/module_texts.h"
#include "outside/bedrock/bedrock.h"
#include "strata/strata.h"
#include "win32/user.h"

// ------------------------------------------------------------------ conversion host

CConversionHost::CConversionHost(CVaultHost* previous, CDalDatabase* database) : m_pPrevious(previous) {
    m_pDatabase = database;
}

const CCountryEntry* CConversionHost::Find(const char* key) const {
    void* entry = nullptr;
    if (!m_pTable || !key || !*key || !m_pTable->Lookup(key, entry)) return nullptr;
    return static_cast<const CCountryEntry*>(entry);
}

void CConversionHost::SetCountryTable(const CMapStringToPtr* table, const char* key) {
    m_pTable = table;
    m_strDefaultKey = key ? key : "";
    if (const CCountryEntry* entry = Find(m_strDefaultKey)) {
        m_strDefaultName = entry->displayName;
        m_nDefaultCode = entry->dialCode;
    }
}

int CConversionHost::StartProgress(int low, int high, const char* text, int value, int flag, int reserved) {
    return m_pPrevious ? m_pPrevious->StartProgress(low, high, text, value, flag, reserved) : 0;
}

int CConversionHost::StepProgress(int position, const char* text) {
    return m_pPrevious ? m_pPrevious->StepProgress(position, text) : 0;
}

int CConversionHost::EndProgress() { return m_pPrevious ? m_pPrevious->EndProgress() : 0; }

namespace {

void SetCountryCode(CBedrockPhone& phone, int code) {
    if (code <= 0) return;
    CString text;
    text.Format("%d", code);
    phone.SetParts(text, phone.GetAreaCode(), phone.GetLocalNumber());
}

}  // namespace

void CConversionHost::AdjustText(CDalRecord& record, CBedrockPhone& phone) {
    if (!m_pTable) return;
    if (!phone.GetCountryCode().IsEmpty()) return;  // it has its country
    CString country;
    record.GetDisplayName(country);
    if (const CCountryEntry* entry = Find(country)) {
        SetCountryCode(phone, entry->dialCode);
        return;
    }
    // The default country is looked up once, whether or not there is a
    // current user to take it from.
    if (!m_bComputed) {
        m_bComputed = 1;
        CDalUser* user = m_pDatabase ? m_pDatabase->GetCurrentUser() : nullptr;
        if (user) {
            CContactRecord own(m_pDatabase, user->GetUniqueId().GetText(), nullptr, nullptr);
            CBedrockPhone ownPhone;
            if (own.GetField(FLD_CONTACT_PHONE, ownPhone) == 0 && !ownPhone.GetCountryCode().IsEmpty())
                m_nDefaultCode = std::atoi(ownPhone.GetCountryCode());
        }
    }
    SetCountryCode(phone, m_nDefaultCode);
}

// ------------------------------------------------------------------ definitions

int CCollectedConversionDefinitions::CreateDatabase(CPreviousVersionReader* reader, CDalDatabase* target,
                                                    const CBedrockPath& path, CFieldPairArray& contactMap,
                                                    CFieldPairArray& groupMap) {
    contactMap.RemoveAll();
    groupMap.RemoveAll();
    CDefinitionsCollector definitions;
    (void)reader->ReadDefinitions(&definitions);  // its answer is not used: what came is what there is
    CDefinitionCopier copier(*target);
    copier.SetOptions(DEFCOPY_KEEP_AND_GROW);
    if (!copier.CreateFromDefinitions(definitions, path)) return 0;
    contactMap = copier.GetContactMap();
    groupMap = copier.GetGroupMap();
    return 1;
}

// ------------------------------------------------------------------ files

namespace {

bool Exists(const char* path, bool* folder = nullptr) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFile(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (folder) *folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

bool FileExists(const char* path) {
    bool folder = false;
    return Exists(path, &folder) && !folder;
}

CString FileNameOf(const CString& path) { return CBedrockPath(path).GetFileName(); }

CString InFolder(const CString& folder, const CString& name) {
    CString text = folder;
    if (!text.IsEmpty() && text[text.GetLength() - 1] != '/' && text[text.GetLength() - 1] != '\\') text += '/';
    return text + name;
}

// The moves of one conversion, undone in reverse order when it fails. A file
// set aside keeps its folder under a name of its own, so that nothing needs
// another file system and the file stays where its owner would look.
class CFileShelf {
public:
    ~CFileShelf() = default;

    bool Move(const CString& from, const CString& to) {
        if (!MoveFile(from, to)) return false;
        m_moves.emplace_back(from, to);
        return true;
    }
    bool SetAside(const CString& path) {
        CBedrockPath aside(path);
        CString name;
        name.Format(".%s.old-%d-%zu", static_cast<const char*>(aside.GetFileName()), static_cast<int>(getpid()),
                    m_moves.size());
        aside.SetFileName(name);
        if (!Move(path, CString(static_cast<const char*>(aside)))) return false;
        m_aside.push_back(static_cast<const char*>(aside));
        return true;
    }
    // Puts every moved file back; false when one could not be.
    bool Undo() {
        bool ok = true;
        for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it)
            if (!MoveFile(it->second, it->first)) ok = false;
        m_moves.clear();
        m_aside.clear();
        return ok;
    }
    // The conversion is committed: what was set aside goes.
    void Discard() {
        for (const CString& path : m_aside) (void)DeleteFile(path);  // one left behind is only a stray hidden file
        m_moves.clear();
        m_aside.clear();
    }

private:
    std::vector<std::pair<CString, CString>> m_moves;
    std::vector<CString> m_aside;
};

// The plain files of a folder, by name.
std::vector<CString> FilesIn(const CString& folder) {
    std::vector<CString> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFile(InFolder(folder, "*"), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
    } while (FindNextFile(find, &data));
    FindClose(find);
    return names;
}

}  // namespace

// ------------------------------------------------------------------ the run

int CFilterSource::ConvertData(CDalDatabase* target, const CBedrockPath& path) {
    if (!m_bOpen || !m_pFilter || !target) return 0;
    CVaultHost* previous = target->GetHost();
    CConversionHost host(previous, target);
    host.SetCountryTable(m_pCountryTable, m_strCountryKey);
    (void)target->SetHost(&host);
    auto restore = [&] {
        // Null only for a database that had no host: it keeps ours no
        // longer than this call either way.
        if (auto* callback = dynamic_cast<CDalCallback*>(previous)) (void)target->SetHost(callback);
    };

    CFieldPairArray contactMap;
    CFieldPairArray groupMap;
    CCollectedConversionDefinitions collected;
    CConversionDefinitions* definitions = m_pDefinitions ? m_pDefinitions : &collected;
    if (!definitions->CreateDatabase(m_pFilter, target, path, contactMap, groupMap)) {
        if (target->IsOpen() || target->IsCreating()) (void)target->Close();
        restore();
        return 0;
    }
    int result = 0;
    {
        CConverter converter(target, contactMap, groupMap);
        m_convertedUserId = converter.GetDefaultUserId();
        result = converter.Run(m_pFilter);
    }
    (void)target->Close();  // the files are complete; the host opens them again
    restore();
    if (!result) return 0;
    (void)Close();  // always 1
    return 1;
}

int CFilterSource::ConvertDatabase(CDalDatabase* target, const CBedrockPath& newPath, const CBedrockPath* backupFolder,
                                   const CString& commitFolder) {
    if (!m_bOpen || !m_pFilter) return 0;
    CItemList listed;
    (void)m_pFilter->ListFiles(&listed);  // what it lists is what there is
    std::vector<CString> files;
    for (int i = 0; i < listed.GetCount(); ++i) {
        const TaggedItem* item = listed.GetAt(i);
        if (item->type == ITEM_TEXT) files.emplace_back(item->text, item->length);
    }
    const CString backup = backupFolder ? CString(static_cast<const char*>(*backupFolder)) : CString();
    if (backupFolder) {
        for (const CString& file : files) {
            if (!FileExists(file) || !FileExists(InFolder(backup, FileNameOf(file)))) continue;
            if (!BedrockAskYesNo(LoadModuleString(IDS_EXCHANGE_REPLACE_BACKUPS))) return 0;
            break;
        }
    }

    CBedrockStaging staging;
    if (!staging.Begin(newPath.GetFolder())) return 0;
    const CBedrockPath stagedPath = staging.GetPath(newPath.GetFileName());
    const CString folder = commitFolder.IsEmpty() ? newPath.GetFolder() : commitFolder;
    if (!ConvertData(target, stagedPath)) {
        (void)staging.Reset();  // a folder it cannot remove stays behind, hidden
        return 0;
    }

    CFileShelf shelf;
    bool failed = false;
    if (backupFolder) (void)CreateDirectory(backup, nullptr);  // an existing folder is no error
    for (const CString& file : files) {
        if (!FileExists(file)) continue;
        if (!backupFolder) {
            if (shelf.SetAside(file)) continue;
        } else {
            const CString destination = InFolder(backup, FileNameOf(file));
            // The backup copy it replaces is kept until the commit too.
            if ((!FileExists(destination) || shelf.SetAside(destination)) && shelf.Move(file, destination)) continue;
            if (FileExists(file)) {
                CString text = LoadModuleString(IDS_EXCHANGE_CANNOT_MOVE);
                (void)BedrockSubstitute(text, "$f", file);
                BedrockShowMessage(text);
            }
        }
        failed = true;
        break;
    }

    const std::vector<CString> staged = FilesIn(staging.GetFolder());
    if (!failed && staging.Commit(folder)) {
        shelf.Discard();
        return 1;
    }
    if (!failed) {
        // The files the commit moved before it failed are new: they go, and
        // the old ones come back in their place.
        const std::vector<CString> left = FilesIn(staging.GetFolder());
        for (const CString& name : staged) {
            bool stillStaged = false;
            for (const CString& other : left) stillStaged = stillStaged || other == name;
            if (!stillStaged) (void)DeleteFile(InFolder(folder, name));
        }
    }
    (void)shelf.Undo();  // a file that cannot go back stays, under its set-aside name or in the backup folder
    (void)staging.Reset();
    return 0;
}

int CFilterSource::ConvertDatabase(CDalDatabase* target, const char* newPath) {
    return ConvertDatabase(target, CBedrockPath(newPath ? newPath : ""), nullptr, CString());
}

int CFilterSource::ConvertDatabase(const char* newPath) { return ConvertDatabase(m_pDatabase, newPath); }
