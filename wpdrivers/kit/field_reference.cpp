// The driver object's field map and the field references built on it.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "wpkit/driver.h"

// Formatting writes this string and SplitReference cuts at it, so a change here affects both
// directions.
const char* const g_pszFieldSeparator = ":";

namespace {

// How many characters of a reference are looked at.
constexpr size_t kReferenceLimit = 99;

// The parts between separators; empty parts do not count, as with strtok.
std::vector<std::string> SplitReference(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    const std::string separator = g_pszFieldSeparator;
    // Without a further separator, next becomes the text's length and at moves past it, which ends
    // the loop. "Phone::35" yields "Phone", skips the empty part at 6, and then yields "35".
    while (at <= text.size()) {
        size_t next = text.find(separator, at);
        if (next == std::string::npos) next = text.size();
        if (next > at) parts.push_back(text.substr(at, next - at));
        at = next + separator.size();
    }
    return parts;
}

}  // namespace

void CWPDriver::LoadFieldMap(LONG list) {
    GetMyRecordPrefix(m_strMyRecordPrefix);
    GetFieldLabelPrefix(m_strFieldLabelPrefix);
    // The old entries go before the host check, so a driver without a host ends up with an empty
    // map rather than a stale one.
    m_fieldMap.RemoveAll();
    if (!HasHost()) return;
    // The host receives this string by address in GetNextField, and it belongs to this method: the
    // three exits below each have to free it.
    BSTR name = ole::AllocAnsi("");
    try {
        if (list == 0) {
            (void)m_host.OpenFieldList(&list);  // only the handle counts
            if (list == 0) {
                SysFreeString(name);
                return;
            }
        }
        LONG fieldId = 0;
        LONG flags = 0;
        // A nonzero result marks the end of the list.
        while (m_host.GetNextField(list, &name, &fieldId, &flags) == 0) {
            (void)m_fieldMap.AddEntry(fieldId, ole::ToAnsi(name), flags);
        }
        (void)m_host.CloseFieldList(list);  // never read
    } catch (const std::exception&) {
        // A host that fails ends the enumeration and leaves the map as far as it got.
        SysFreeString(name);
        return;
    }
    SysFreeString(name);
    (void)m_pImpl->OnFieldMapLoaded();  // the implementation's own affair
}

// The pointer refers to text inside the map entry, so it must not be kept across a LoadFieldMap,
// which removes the entries.
const char* CWPDriver::GetFieldName(LONG index) const {
    if (index < 0 || index >= m_fieldMap.GetSize()) return nullptr;
    const CFieldMapEntry* entry = m_fieldMap.GetEntry(index);
    return entry == nullptr ? nullptr : entry->name.c_str();
}

LONG CWPDriver::FormatFieldReference(std::string& out, LONG index, int kind) const {
    if (index < 0 || index >= m_fieldMap.GetSize()) return 0;
    const CFieldMapEntry* entry = m_fieldMap.GetEntry(index);
    if (entry == nullptr) return 0;
    if (kind == FLDKIND_LABEL) {
        out += m_strFieldLabelPrefix;
        out += g_pszFieldSeparator;
    } else if (kind == FLDKIND_MYRECORD) {
        out += m_strMyRecordPrefix;
        out += g_pszFieldSeparator;
    }
    out += entry->name;
    // The id is written just for entries with nonzero flags: Phone (35, flags 1) becomes
    // "Phone:35", while Company (flags 0) stays "Company".
    if (entry->flags != 0) {
        out += g_pszFieldSeparator;
        out += std::to_string(entry->fieldId);
    }
    return 0;
}

LONG CWPDriver::FormatFieldReferenceByName(std::string& out, const std::string& name, int kind) const {
    const LONG index = m_fieldMap.FindName(name);
    if (index >= 0) (void)FormatFieldReference(out, index, kind);  // always 0
    return 0;
}

LONG CWPDriver::ParseFieldReference(const std::string& text, int& kind, std::string& name, LONG& id,
                                    bool lookUp) const {
    id = -1;
    // The cut can fall inside the id: 97 letters followed by ":35" make 100 characters, so the id
    // is read as 3.
    const std::vector<std::string> parts = SplitReference(text.substr(0, kReferenceLimit));
    if (parts.empty() || parts.size() > 3) return -1;
    size_t named = 0;
    kind = FLDKIND_FIELD;
    // A prefix counts only when something follows it, so "Label" alone is a field name. This also
    // keeps parts[named] in range.
    if (parts.size() >= 2) {
        if (CompareFieldNames(parts[0], m_strFieldLabelPrefix) == 0) {
            kind = FLDKIND_LABEL;
            named = 1;
        } else if (CompareFieldNames(parts[0], m_strMyRecordPrefix) == 0) {
            kind = FLDKIND_MYRECORD;
            named = 1;
        }
    }
    name = parts[named];
    if (named + 1 < parts.size()) {
        // atoi gives 0 for text that is not a number, so "Phone:x" is refused just like "Phone:0".
        // By then kind and name have already been written.
        id = std::atoi(parts[named + 1].c_str());
        if (id == 0) return -1;
    }
    // The map is asked first, so that "2nd Phone" stays a name. An unknown "12abc" becomes number
    // 12, replacing an id given after it.
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) && m_fieldMap.FindName(name) < 0) {
        id = std::atoi(name.c_str()) | FLDREF_NUMBER;
        return 1;
    }
    if (id == -1 && lookUp) {
        const LONG index = m_fieldMap.FindName(name);
        if (index >= 0) id = m_fieldMap.GetEntry(index)->fieldId;
    }
    return 0;
}

LONG CWPDriver::GetFieldValue(LONG recordSet, const std::string& reference, std::string& out) {
    int kind = FLDKIND_FIELD;
    std::string name;
    LONG id = -1;
    if (ParseFieldReference(reference, kind, name, id, false) == -1) return -1;
    // This test has to come before the kind bits are added, because the label bit is the sign bit
    // and makes the id negative. A reference by number already has its id and skips the map.
    if (id < 0) {
        const LONG index = m_fieldMap.FindName(name);
        if (index < 0) return -1;
        id = m_fieldMap.GetEntry(index)->fieldId;
    }
    if (kind == FLDKIND_LABEL) id |= FLDREF_LABEL;
    if (kind == FLDKIND_MYRECORD) id |= FLDREF_MYRECORD;
    BSTR value = ole::AllocAnsi("");
    const LONG result = CallHost(-1, [&](CHostDispatch& h) { return h.GetFieldValue(recordSet, id, &value); });
    // The caller's text is left untouched unless the host answers 0.
    if (result == 0) out = ole::ToAnsi(value);
    SysFreeString(value);
    return result;
}
