/*
 * Answers the word-processor drivers' automation calls over a host session. The constructor
 * collects the merge fields and registers one handler per DISPID, each returning its LONG as a
 * VT_I4 result. The host puts contacts into a record set through AddRecordSet; a driver then steps
 * through that set by its handle and reads values, or has the whole set appended to a merge data
 * file. Mail, fax and history requests pass through Ours first, so they reach only contacts in
 * such a set, and those that succeed are added to history_. Ids travel as 13-byte arrays, other
 * text as BSTRs.
 */
#include "host_automation.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host_desktop_commands.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/win32.h"
#include "wpkit/host_dispatch.h"

namespace host {

namespace {

constexpr VARTYPE kPI4 = VT_I4 | VT_BYREF;
constexpr VARTYPE kPBstr = VT_BSTR | VT_BYREF;
constexpr VARTYPE kPVariant = VT_VARIANT | VT_BYREF;
// The low 29 bits of a requested field are its id; GetFieldValue tests the FLDREF_ flags on the
// unmasked number.
constexpr LONG kFieldIdMask = 0x1FFFFFFF;
constexpr size_t kIdSize = 13;  // 12 characters and a zero

// The prefixes that mark a reference to the user's own record and to a label.
constexpr const char* kMyRecordPrefix = "My";
constexpr const char* kFieldLabelPrefix = "Label";

// Converts into a second variant, so the caller's argument stays as it was. A value that cannot
// become a string gives an empty one, which callers cannot tell from an empty text.
std::string TextOf(const VARIANT& value) {
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return std::string();
    std::string out = ole::ToAnsi(text.bstrVal);
    (void)VariantClear(&text);  // made just above
    return out;
}

void PutText(VARIANT& target, const std::string& text) {
    (void)VariantClear(&target);  // whatever the driver sent is replaced
    target.vt = VT_BSTR;
    target.bstrVal = ole::AllocAnsi(text);
}

// The new string is allocated before the old one is freed, so the target still holds a valid
// string should the allocation throw. SysFreeString accepts null, so an empty target is fine.
void PutText(BSTR* target, const std::string& text) {
    BSTR fresh = ole::AllocAnsi(text);
    SysFreeString(*target);
    *target = fresh;
}

// An id as the drivers take it: 12 characters and a zero in a byte array.
void PutId(VARIANT& target, const std::string& id) {
    (void)VariantClear(&target);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, kIdSize);
    if (array == nullptr) throw std::bad_alloc();
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        char* bytes = static_cast<char*>(data);
        // Spaces first, then at most 12 characters of the id, then the zero: "AB" leaves as AB,
        // ten spaces and a zero. IdOfVariant strips that padding again.
        std::fill(bytes, bytes + kIdSize, ' ');
        std::copy_n(id.begin(), std::min(id.size(), kIdSize - 1), bytes);
        bytes[kIdSize - 1] = '\0';
        (void)SafeArrayUnaccessData(array);  // accessed just above
    }
    // The variant owns the array from here on, and clearing the variant destroys it.
    target.vt = VT_ARRAY | VT_UI1;
    target.parray = array;
}

// An id the driver sent: only a 13-byte array counts, and only up to its zero.
std::string IdOfVariant(const VARIANT& value) {
    const VARIANT* v = &value;
    if (v->vt == (VT_VARIANT | VT_BYREF)) v = v->pvarVal;
    // The by-reference bit is left out of the type check and only decides, on the next line, which
    // pointer leads to the array.
    if ((v->vt & ~VT_BYREF) != (VT_ARRAY | VT_UI1)) return std::string();
    SAFEARRAY* array = (v->vt & VT_BYREF) ? *v->pparray : v->parray;
    // These starting bounds describe an empty array. The length comes from both bounds, so 0 to 12
    // and 1 to 13 each count as 13. Access is the last condition tested, so an early return has
    // nothing to unaccess.
    LONG lower = 0, upper = -1;
    void* data = nullptr;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper - lower + 1 != static_cast<LONG>(kIdSize) ||
        FAILED(SafeArrayAccessData(array, &data)))
        return std::string();
    const char* bytes = static_cast<const char*>(data);
    // The search stops after 12 bytes, so the last byte never becomes part of the id, whatever it
    // holds.
    std::string id(bytes, std::find(bytes, bytes + kIdSize - 1, '\0'));
    (void)SafeArrayUnaccessData(array);  // accessed just above
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

// Whether a native path names a file directly in the session's temp folder
// or the drivers' (a name of at least five characters, as "x.mrg").
bool InTempFolder(const std::string& native) {
    char tempPath[MAX_PATH] = "";
    (void)GetTempPath(sizeof tempPath, tempPath);
    std::string drivers = win32::NativeFileName(tempPath);
    // The closing slash makes the prefix a whole folder name; without it "/tmp" would also match
    // "/tmpx/a.mrg".
    if (!drivers.empty() && drivers.back() != '/') drivers += '/';
    auto inside = [&native](const std::string& folder) {
        // A folder of one character is the bare "/" left by an empty session folder, and matches
        // nothing. The + 4 demands five characters of name: for "/t/" the path "/t/x.mrg" passes
        // with 8 > 7. WriteMergeRows relies on this when it subtracts 4 from the path's length. A
        // further slash means a subfolder and is refused.
        return folder.size() > 1 && native.size() > folder.size() + 4 &&
               native.compare(0, folder.size(), folder) == 0 && native.find('/', folder.size()) == std::string::npos;
    };
    return inside(win32::SessionTempFolder() + "/") || inside(drivers);
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

HostAutomation::HostAutomation(Session& session, std::string templateFolder, std::string documentFolder)
    : session_(session), template_folder_(std::move(templateFolder)), document_folder_(std::move(documentFolder)) {
    // The merge fields: the contact table's fields that hold values.
    if (const CDalTableDef* table = session_.Db()->GetTableDef(KIND_CONTACT)) {
        CVaultFieldList ids;
        (void)table->GetFieldIdsByFlags(ids, -1, 0);
        for (int i = 0; i < ids.GetSize(); ++i) {
            const CString name = table->GetFieldName(ids[i]);
            // Fields with ids up to 6 or without a name are left out. This list is also the gate
            // in Value, so a driver can neither enumerate nor read them, and its order is the
            // order GetNextField hands them out.
            if (ids[i] > 6 && !name.IsEmpty()) fields_.push_back({ids[i], name.GetString()});
        }
    }
    using wpkit_args = const ole::DispatchArgs&;
    // Registers one method: params gives the argument types in their declared order, work reads
    // the arguments by that position, and its LONG becomes the call's result.
    auto define = [this](DISPID id, std::vector<VARTYPE> params, std::function<LONG(wpkit_args)> work) {
        Method(id, std::move(params), [work](wpkit_args a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = work(a);
        });
    };
    // The handle is a constant and there is one cursor, so opening the list again restarts it for
    // everyone. Record set handles also start at 1; which of the two a 1 means depends on the
    // method called.
    define(1, {kPI4}, [this](wpkit_args a) {  // OpenFieldList
        *a.Arg(0).plVal = kFieldList;
        next_field_ = 0;
        return 0;
    });
    define(2, {VT_I4}, [this](wpkit_args) {  // CloseFieldList
        next_field_ = 0;
        return 0;
    });
    define(3, {VT_I4}, [this](wpkit_args a) {  // GetRecordCount
        RecordSet* set = Set(a.I4(0));
        return set == nullptr ? 0 : static_cast<LONG>(set->ids.size());
    });
    // Closing only sets a flag for closed() to report. The set keeps its contacts and still
    // answers calls; an unknown handle is ignored.
    define(4, {VT_I4}, [this](wpkit_args a) {  // CloseRecordSet
        if (RecordSet* set = Set(a.I4(0))) set->closed = true;
        return 0;
    });
    define(5, {VT_I4, VT_I4, kPBstr}, [this](wpkit_args a) {  // GetFieldValue
        const LONG requested = a.I4(1);
        const int32_t id = requested & kFieldIdMask;
        // A label needs no contact, so this is settled before any record set is looked up.
        if (requested & FLDREF_LABEL) {
            for (const auto& [field, name] : fields_) {
                if (field != id) continue;
                PutText(a.Arg(2).pbstrVal, name);
                return 0;
            }
            return 1;
        }
        std::string contact;
        // For the user's own record the record set argument is not looked at.
        if (requested & FLDREF_MYRECORD) {
            contact = session_.CurrentUserId();
        } else {
            RecordSet* set = Set(a.I4(0));
            // An empty set has its cursor at 0 and ends here, as an unknown handle does.
            if (set == nullptr || set->current >= set->ids.size()) return 1;
            contact = set->ids[set->current];
        }
        std::string value;
        if (!Value(contact, id, value)) return 1;
        PutText(a.Arg(2).pbstrVal, value);
        return 0;
    });
    define(7, {VT_I4, kPBstr, kPI4, kPI4}, [this](wpkit_args a) {  // GetNextField
        // At the end of the list the result is 1 and the driver's variables stay untouched.
        if (a.I4(0) != kFieldList || next_field_ >= fields_.size()) return 1;
        const auto& [id, name] = fields_[next_field_++];
        PutText(a.Arg(1).pbstrVal, name);
        *a.Arg(2).plVal = id;
        *a.Arg(3).plVal = 0;
        return 0;
    });
    define(8, {VT_I4}, [this](wpkit_args a) {  // MoveToNextRecord
        RecordSet* set = Set(a.I4(0));
        // The comparison adds to the cursor rather than subtracting from the size, which would
        // wrap round for an empty set. With two contacts the first call moves from 0 to 1; the
        // second returns 1 and the cursor stays on the last contact.
        if (set == nullptr || set->current + 1 >= set->ids.size()) return 1;
        ++set->current;
        return 0;
    });
    define(9, {kPBstr}, [this](wpkit_args a) {  // GetDefaultTemplateDir
        PutText(a.Arg(0).pbstrVal, template_folder_);
        return 0;
    });
    define(10, {kPBstr}, [this](wpkit_args a) {  // GetDefaultDocumentDir
        PutText(a.Arg(0).pbstrVal, document_folder_);
        return 0;
    });
    // Only the contact, the body kind and the body are read; the last three arguments are accepted
    // and ignored.
    define(11, {VT_VARIANT, VT_I4, kPBstr, VT_I4, VT_VARIANT, VT_VARIANT}, [this](wpkit_args a) {  // SendEmail
        BSTR* body = a.Arg(2).pbstrVal;
        return SendEmail(IdOfVariant(a.Arg(0)), a.I4(1), body != nullptr ? ole::ToAnsi(*body) : std::string());
    });
    define(20, {VT_VARIANT, VT_I4, VT_VARIANT, VT_VARIANT, VT_VARIANT}, [this](wpkit_args a) {  // SendFax
        return SendFax(TextOf(a.Arg(0)), IdOfVariant(a.Arg(2)));
    });
    define(12, {VT_VARIANT, VT_I4, VT_VARIANT, VT_VARIANT, VT_VARIANT}, [this](wpkit_args a) {  // RecordHistory
        return RecordHistory(IdOfVariant(a.Arg(0)), a.I4(1), TextOf(a.Arg(2)), TextOf(a.Arg(3)));
    });
    define(13, {VT_I4, kPVariant}, [this](wpkit_args a) {  // GetCurrentContactID
        RecordSet* set = Set(a.I4(0));
        if (set == nullptr || set->current >= set->ids.size()) return 1;
        PutId(*a.Arg(1).pvarVal, set->ids[set->current]);
        return 0;
    });
    define(14, {kPVariant}, [this](wpkit_args a) {  // GetDatabaseID
        PutId(*a.Arg(0).pvarVal, session_.Db()->GetDatabaseId().GetText());
        return 0;
    });
    define(16, {kPVariant}, [](wpkit_args a) {  // GetMyRecordPrefix
        PutText(*a.Arg(0).pvarVal, kMyRecordPrefix);
        return 0;
    });
    define(17, {kPVariant}, [](wpkit_args a) {  // GetFieldLabelPrefix
        PutText(*a.Arg(0).pvarVal, kFieldLabelPrefix);
        return 0;
    });
    define(18, {kPVariant, kPVariant, kPVariant}, [](wpkit_args a) {  // GetFaxPrinter
        // The session's WinFax printer as WIN.INI's devices list it ("driver,port").
        char device[256] = "";
        (void)GetProfileString("Devices", "WinFax", "", device, sizeof device);
        const std::string text = device;
        // "drv,LPT1:" gives the driver "drv" and the port "LPT1:". Without a comma the whole text
        // is the driver and the port is empty; without a WinFax entry all three come back empty,
        // still with result 0.
        const size_t comma = text.find(',');
        PutText(*a.Arg(0).pvarVal, text.empty() ? "" : "WinFax");
        PutText(*a.Arg(1).pvarVal, text.substr(0, comma));
        PutText(*a.Arg(2).pvarVal, comma == std::string::npos ? "" : text.substr(comma + 1));
        return 0;
    });
    // These three calls are accepted with 0 and change nothing.
    define(22, {VT_I4}, [](wpkit_args) { return 0; });       // SetWPWindow
    define(25, {VT_VARIANT}, [](wpkit_args) { return 0; });  // SetWPWindowClass
    define(27, {VT_I4}, [](wpkit_args) { return 0; });       // SetDriverFlags
    define(28, {VT_I4, VT_VARIANT}, [this](wpkit_args a) {   // WriteMergeFile
        return WriteMergeRows(a.I4(0), TextOf(a.Arg(1)));
    });
}

// Handles count up and are not reused; a new set starts with its first contact as the current one.
LONG HostAutomation::AddRecordSet(std::vector<std::string> contactIds) {
    const LONG handle = next_set_++;
    sets_[handle].ids = std::move(contactIds);
    return handle;
}

bool HostAutomation::closed(LONG recordSet) const {
    auto found = sets_.find(recordSet);
    return found != sets_.end() && found->second.closed;
}

// Null for an unknown handle, which each caller has to check. The pointer stays good when sets are
// added, as map elements do not move.
HostAutomation::RecordSet* HostAutomation::Set(LONG handle) {
    auto found = sets_.find(handle);
    return found == sets_.end() ? nullptr : &found->second;
}

// The field must be one of the merge fields, and the record is read afresh on every call. On
// false, out is not to be relied on.
bool HostAutomation::Value(const std::string& contactId, int32_t field, std::string& out) {
    if (contactId.empty()) return false;
    bool known = false;
    for (const auto& f : fields_) known = known || f.first == field;
    if (!known) return false;
    CContactRecord record(session_.Db());
    if (record.Init(contactId.c_str()) != 0) return false;
    out = TextOf(record, field);
    return true;
}

// Appends one row for each contact of the set, wherever its cursor stands, and returns 0 or -1.
LONG HostAutomation::WriteMergeRows(LONG recordSet, const std::string& path) {
    RecordSet* set = Set(recordSet);
    if (set == nullptr) return -1;
    // The path is the driver's word: only a merge data file of the session's
    // temp folder gets the contacts' values.
    const std::string native = win32::NativeFileName(path.c_str());
    if (!InTempFolder(native) || native.compare(native.size() - 4, 4, ".mrg") != 0) return -1;
    // The file must exist already, as the driver creates it with its header, and is shared with
    // nobody while the rows are added.
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    // Only the header line counts: the driver wrote it, naming the columns.
    std::string head;
    char buffer[4096];
    DWORD got = 0;
    // Reads in blocks until a line end turns up, the file ends or 64 KiB are held.
    while (head.find('\n') == std::string::npos && head.size() < 65536 &&
           ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        head.append(buffer, got);
    const size_t lineEnd = head.find_first_of("\r\n");
    const std::string header = head.substr(0, lineEnd);
    std::vector<int32_t> columns;
    // Starting at the first comma skips the first column, which takes the contact id.
    // "CONTACTID,C25,X" gives the columns 25 and 0.
    for (size_t from = header.find(','); from != std::string::npos;) {
        const size_t next = header.find(',', from + 1);
        const std::string column = header.substr(from + 1, next == std::string::npos ? next : next - from - 1);
        // A name that is not C and a number becomes 0. No merge field has that id, so Value
        // refuses it and the cell stays empty while the later columns keep their places.
        columns.push_back(column.size() > 1 && (column[0] == 'C' || column[0] == 'c')
                              ? static_cast<int32_t>(std::atol(column.c_str() + 1))
                              : 0);
        from = next;
    }
    // When the bytes read do not end in a line feed, a line end goes first, so that the first row
    // does not run on from the header.
    std::string rows = head.empty() || head.back() == '\n' ? "" : "\r\n";
    for (const std::string& id : set->ids) {
        rows += Quoted(id);
        for (int32_t column : columns) {
            std::string value;
            if (!Value(id, column, value)) value.clear();
            rows += "," + Quoted(value);
        }
        rows += "\r\n";
    }
    DWORD written = 0;
    // Reading moved the file pointer, hence the seek to the end. A short write counts as a
    // failure.
    const bool ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                    WriteFile(file, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr) &&
                    written == rows.size();
    // Closed outside the condition above, so the handle is released after a failed write too; a
    // failing close also makes the result -1.
    const bool closedWell = CloseHandle(file);
    return ok && closedWell ? 0 : -1;
}

bool HostAutomation::Ours(const std::string& contactId) const {
    // Only the contacts of the host's record sets are worked on: an id from
    // the driver is another process's word.
    bool ours = false;
    // Closed sets count too, since closing only flags them. An id that IdOfVariant refused arrives
    // here empty and matches no ordinary contact.
    for (const auto& [handle, set] : sets_)
        ours = ours || std::find(set.ids.begin(), set.ids.end(), contactId) != set.ids.end();
    return ours;
}

LONG HostAutomation::SendEmail(const std::string& contactId, LONG bodyKind, const std::string& fileOrText) {
    // Counted before any check, so refused requests show in mailRequests() as well.
    ++mail_requests_;
    if (!mailer_ || !Ours(contactId)) return -1;
    std::string file, text;
    if (bodyKind == MAILBODY_FILE) {
        // Only a document the word processor saved in the host's document
        // folder is mailed, never a file elsewhere that the driver names.
        const std::string native = win32::NativeFileName(fileOrText.c_str());
        std::string folder = win32::NativeFileName(document_folder_.c_str());
        if (!folder.empty() && folder.back() != '/') folder += '/';
        std::error_code ec;
        // The folder must be more than "/", and the file must lie directly in it. The error code
        // overload makes a failing file lookup a refusal instead of an exception.
        if (folder.size() < 2 || native.size() <= folder.size() || native.compare(0, folder.size(), folder) != 0 ||
            native.find('/', folder.size()) != std::string::npos || !std::filesystem::is_regular_file(native, ec))
            return -1;
        file = native;
    } else if (bodyKind == MAILBODY_TEXT) {
        text = fileOrText;
    } else {
        return -1;
    }
    std::string entry;
    if (mailer_(contactId, file, text, entry) != 0) return -1;
    // The mailer supplies the entry's text. Unlike RecordHistory, nothing is written to the
    // database here; this list only keeps the account of it.
    history_.push_back(contactId + " 16 " + entry);
    return 0;
}

LONG HostAutomation::SendFax(const std::string& faxFile, const std::string& contactId) {
    ++fax_requests_;
    if (!faxer_ || !Ours(contactId)) return -1;
    // Only a fax file the word processor printed into the temp folder is
    // sent, never a file elsewhere that the driver names.
    const std::string native = win32::NativeFileName(faxFile.c_str());
    std::error_code ec;
    // The folder test comes first, so the disk is not asked about paths outside the temp folders.
    if (!InTempFolder(native) || !std::filesystem::is_regular_file(native, ec)) return -1;
    std::string entry;
    if (faxer_(contactId, native, entry) != 0) return -1;
    history_.push_back(contactId + " 18 " + entry);
    return 0;
}

LONG HostAutomation::RecordHistory(const std::string& contactId, LONG type, const std::string& document,
                                   const std::string& comment) {
    if (!Ours(contactId) || type < 0 || type > 255) return -1;
    // Comment "sent" with document "letter.txt" gives "sent (letter.txt)"; when one of them is
    // empty, the other stands alone.
    std::string text = comment.empty() ? document : comment;
    if (!comment.empty() && !document.empty()) text += " (" + document + ")";
    const int status = AddHistoryEntry(session_, contactId, static_cast<int>(type), text);
    // Listed only once the database has taken the entry, so a failed write leaves no trace in
    // history().
    if (status == 0) history_.push_back(contactId + " " + std::to_string(type) + " " + text);
    return status == 0 ? 0 : -1;
}

}  // namespace host
