#pragma once
// What the tests of two processes on one database do on each side: contacts
// added, selected and paged, edited and deleted through the client's database
// interface alone, as the data access layer does.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_query.h"
#include "outside/vault/vault_value.h"

namespace factoriestest {

constexpr int32_t kFieldId = 1;
constexpr int32_t kFieldCreated = 2;
constexpr int32_t kFieldEdited = 3;
constexpr int32_t kFieldAccess = 5;
constexpr int32_t kFieldCompany = 25;
constexpr int32_t kFieldName = 26;

// A listener that only counts what the table reports.
class CountingOwner : public CVaultListOwner {
public:
    int AfterAdd(int, int, int) override { return ++events, 0; }
    int AfterLink(int, int, int) override { return ++events, 0; }
    int AfterChange(int, int, int, int) override { return ++events, 0; }
    int AfterUnlink(int, int, int, int) override { return ++events, 0; }
    int AfterDelete(int, int, int) override { return ++events, 0; }
    int LoadPage(int, int) override { return 0; }
    int Reselect() override { return 0; }
    int SetNeedsRefresh(int flag) override { return flag; }
    int events = 0;
};

struct Contact {
    std::string id, name;
    bool operator<(const Contact& o) const { return name != o.name ? name < o.name : id < o.id; }
    bool operator==(const Contact& o) const = default;
};

inline std::string ReadText(CVaultCursor& cursor, int32_t field) {
    CVaultValue v;
    CString text;
    if (cursor.GetFieldValue(field, v) != DAL_OK || !v.GetString(text)) return {};
    text.Trim();
    return text.GetString();
}

// The client stamps what it writes with the time of the write.
inline int Stamp(CVaultCursor& cursor, int32_t field) {
    CVaultValue v;
    v.SetNumber(static_cast<int32_t>(companion::CurrentClock().UnixSeconds()), VAL_TIMESTAMP);
    return cursor.SetFieldValue(field, v);
}

inline std::string ReadId(CVaultCursor& cursor) {
    CVaultValue v;
    return cursor.GetFieldValue(kFieldId, v) == DAL_OK ? v.GetIdRef().GetText() : std::string();
}

// Texts for fields of a contact, by field id.
using FieldTexts = std::vector<std::pair<int32_t, std::string>>;

// Words "<field id>=<text>" (texts without blanks, as a command line carries
// them) from the word `from` on.
inline FieldTexts ParseFieldTexts(const std::vector<std::string>& words, size_t from) {
    FieldTexts out;
    for (size_t i = from; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(std::stoi(words[i].substr(0, eq)), words[i].substr(eq + 1));
    }
    return out;
}

inline int SetTexts(CVaultCursor& cursor, const FieldTexts& fields) {
    int status = DAL_OK;
    for (const auto& [field, text] : fields) {
        CVaultValue v;
        v.SetString(text.c_str());
        if (status == DAL_OK) status = cursor.SetFieldValue(field, v);
    }
    return status;
}

// A new public contact with the texts; 0 and its id, or the failure.
inline int AddContactWith(CVaultDatabase& db, const FieldTexts& fields, std::string* id) {
    CVaultContactCursor* c = nullptr;
    int status = db.NewContactCursor(&c);
    if (status != DAL_OK) return status;
    status = c->Edit();
    CVaultValue v;
    v.SetId(CVaultId(1));
    if (status == DAL_OK) status = c->SetFieldValue(kFieldId, v);
    v.SetNumber(1);
    if (status == DAL_OK) status = c->SetFieldValue(kFieldAccess, v);
    if (status == DAL_OK) status = SetTexts(*c, fields);
    if (status == DAL_OK) status = Stamp(*c, kFieldCreated);
    if (status == DAL_OK) status = Stamp(*c, kFieldEdited);
    if (status == DAL_OK) {
        status = c->EndEdit(1);
    } else {
        c->EndEdit(0);
    }
    if (status == DAL_OK && id) *id = ReadId(*c);
    db.ReleaseContactCursor(c);
    return status;
}

// A new public contact of the company; 0 and its id, or the failure.
inline int AddContact(CVaultDatabase& db, const std::string& name, const std::string& company, std::string* id) {
    return AddContactWith(db, {{kFieldName, name}, {kFieldCompany, company}}, id);
}

// Sets the texts of a contact in one edit; the status of the edit.
inline int EditContact(CVaultDatabase& db, const std::string& id, const FieldTexts& fields) {
    CVaultContactCursor* c = nullptr;
    int status = db.OpenContactCursorById(&c, id.c_str(), nullptr, nullptr);
    if (status == DAL_OK) status = c->Edit();
    if (status == DAL_OK) status = SetTexts(*c, fields);
    if (status == DAL_OK) status = Stamp(*c, kFieldEdited);
    if (status == DAL_OK) {
        status = c->EndEdit(1);
    } else if (c) {
        c->EndEdit(0);
    }
    db.ReleaseContactCursor(c);
    return status;
}

inline int RenameContact(CVaultDatabase& db, const std::string& id, const std::string& name) {
    return EditContact(db, id, {{kFieldName, name}});
}

inline int DeleteContact(CVaultDatabase& db, const std::string& id) {
    CVaultContactCursor* c = nullptr;
    int status = db.OpenContactCursorById(&c, id.c_str(), nullptr, nullptr);
    if (status == DAL_OK) status = c->Delete();
    db.ReleaseContactCursor(c);
    return status;
}

// Selects the contacts of the company sorted by name on the table (anew, so
// that it sees what the last poll brought) and pages through them, page by
// page; 0 and the contacts in the order shown, or the failure.
inline int SelectAndPage(CVaultContactTable& table, int pageSize, const std::string& company,
                         std::vector<Contact>& out) {
    out.clear();
    table.Reset();
    CVaultQuery query;
    query.GetSortOrder().Add(kFieldName, 1);
    CVaultValue operand;
    operand.SetString(company.c_str());
    query.GetCriteria() &= CVaultCondition(kFieldCompany, COND_EQUAL, 0, operand);
    int count = 0;
    int status = table.Select(&query, &count);
    if (status == DAL_ABSENT) return DAL_OK;
    // Rows of a page that the previous page showed already (a page at the end
    // of the result may move less than a whole page) are not read again.
    int firstUnread = 0;
    while (status == DAL_OK || status == DAL_PARTIAL) {
        const int fill = table.GetWindowFill(0);
        for (int row = firstUnread; row < fill; ++row) {
            CVaultContactCursor* c = nullptr;
            const int opened = table.OpenCursorAt(row, &c, 0);
            if (opened != DAL_OK || c == nullptr) return opened != DAL_OK ? opened : DAL_ERROR;
            // The row's cursor stays the table's.
            out.push_back({ReadId(*c), ReadText(*c, kFieldName)});
        }
        if (fill < pageSize) break;
        int moved = -1;  // one page on
        int newFill = 0;
        status = table.MoveNext(&moved, &newFill, 0);
        if (moved <= 0) break;
        firstUnread = fill > moved ? fill - moved : 0;
    }
    return status == DAL_PARTIAL || status == DAL_ABSENT ? DAL_OK : status;
}

// The same list as one line: "name/id,name/id,...".
inline std::string Encode(const std::vector<Contact>& contacts) {
    std::string out;
    for (const Contact& c : contacts) out += (out.empty() ? "" : ",") + c.name + "/" + c.id;
    return out;
}

inline std::vector<Contact> Decode(const std::string& line) {
    std::vector<Contact> out;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(',', at);
        if (end == std::string::npos) end = line.size();
        const std::string item = line.substr(at, end - at);
        const size_t slash = item.rfind('/');
        out.push_back({slash == std::string::npos ? "" : item.substr(slash + 1), item.substr(0, slash)});
        at = end + 1;
    }
    return out;
}

}  // namespace factoriestest
