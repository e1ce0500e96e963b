// The stand-in host's automation interface over its data set.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "standin_wphost/wp_host.h"
#include "win32/win32.h"

namespace standin_wp {

namespace {

// Parameter types for values the host hands back: the driver passes a pointer, and the method
// writes through it.
constexpr VARTYPE kPI4 = VT_I4 | VT_BYREF;
constexpr VARTYPE kPBstr = VT_BSTR | VT_BYREF;
constexpr VARTYPE kPVariant = VT_VARIANT | VT_BYREF;

// The backslash is written as \x5C, so a "\0" in the result can only mean a zero byte. The bytes
// 'A', 0 and 7 give "[3]A\0\x07".
std::string Bytes(const unsigned char* data, size_t count) {
    std::string out = "[" + std::to_string(count) + "]";
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = data[i];
        if (c == 0) {
            out += "\\0";
        } else if (c < 32 || c > 126 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Render(const VARIANT& value) {
    const VARIANT* v = &value;
    // Looks through one level of reference, so that the log shows the value a VARIANT* argument
    // points at. The by-reference flag is read after this, from the inner variant.
    if (v->vt == (VT_VARIANT | VT_BYREF)) v = v->pvarVal;
    const bool ref = (v->vt & VT_BYREF) != 0;
    switch (v->vt & ~VT_BYREF) {
        case VT_EMPTY: return "(empty)";
        case VT_I2: return std::to_string(ref ? *v->piVal : v->iVal);
        case VT_I4: return std::to_string(ref ? *v->plVal : v->lVal);
        case VT_BOOL: return (ref ? *v->pboolVal : v->boolVal) ? "true" : "false";
        case VT_BSTR: return ole::ToAnsi(ref ? *v->pbstrVal : v->bstrVal);
        case VT_DISPATCH: return "(object)";
        case VT_ARRAY | VT_UI1: {
            SAFEARRAY* array = ref ? *v->pparray : v->parray;
            LONG lower = 0;
            LONG upper = -1;
            void* data = nullptr;
            // The access call stands last in the chain: if an earlier test fails, the data was
            // never locked and there is nothing to release.
            if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
                FAILED(SafeArrayGetUBound(array, 1, &upper)) || FAILED(SafeArrayAccessData(array, &data))) {
                return "(bad array)";
            }
            // Both bounds are inclusive, hence the + 1: bounds 0 and 12 mean 13 bytes.
            std::string out = Bytes(static_cast<unsigned char*>(data), static_cast<size_t>(upper - lower + 1));
            (void)SafeArrayUnaccessData(array);  // accessed just above
            return out;
        }
        default: return "(vt " + std::to_string(v->vt) + ")";
    }
}

// Converts what the driver sent to text, so a path may come in any variant type that can become a
// string. A failed conversion gives an empty string.
std::string TextOf(const VARIANT& value) {
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return std::string();
    std::string out = ole::ToAnsi(text.bstrVal);
    (void)VariantClear(&text);  // made just above
    return out;
}

// The variant a VARIANT* argument points at.
VARIANT& Target(const ole::DispatchArgs& a, UINT i) { return *a.Arg(i).pvarVal; }

// Clearing frees the old value before the new one is set, so the target must hold a valid variant
// on arrival, VT_EMPTY included.
void PutText(VARIANT& target, const std::string& text) {
    (void)VariantClear(&target);  // whatever the driver sent is replaced
    target.vt = VT_BSTR;
    target.bstrVal = ole::AllocAnsi(text);
}

// The slot must hold a valid string or null on arrival, because the old one is freed here;
// SysFreeString accepts null. The new string then belongs to the caller.
void PutText(BSTR* target, const std::string& text) {
    BSTR fresh = ole::AllocAnsi(text);
    SysFreeString(*target);
    *target = fresh;
}

void PutBytes(VARIANT& target, const std::string& bytes) {
    (void)VariantClear(&target);  // the driver's array is replaced by one of the host's size
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    // The target is already empty at this point, so the exception leaves the driver with a valid
    // variant and not with a freed array.
    if (array == nullptr) throw std::bad_alloc();
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
        (void)SafeArrayUnaccessData(array);  // accessed just above
    }
    target.vt = VT_ARRAY | VT_UI1;
    target.parray = array;
}

// A requested field number carries flags in its upper bits, and the mask keeps the low 29 as the
// id. 0x40000005 asks for field 5 of my_record, 0x80000005 for the name of field 5.
constexpr LONG kFieldIdMask = 0x1FFFFFFF;
constexpr LONG kLabelBit = static_cast<LONG>(0x80000000u);
constexpr LONG kMyRecordBit = 0x40000000;

// Keeps tabs and newlines out of the arguments, since FormatCalls uses them as separators.
// Backslashes are doubled so that Unescape can tell an escape from text.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            // A character other than t or n after a backslash stands for itself, which also undoes
            // the doubled backslash. A single backslash at the very end is kept.
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Define adds logging and scripted failures around a method's work, while Method registers it
// bare. The host's own methods go through Define; the three for tests use Method, so they neither
// appear in the call log nor can be made to fail. The parameter types are listed in the order in
// which the handlers index their arguments.
WpHost::WpHost() {
    Define(kOpenFieldList, "OpenFieldList", {kPI4}, [this](const ole::DispatchArgs& a) {
        *a.Arg(0).plVal = field_list;
        // Restarts the walk of GetNextField. The position belongs to the host object and not to a
        // handle, so opening the list again in the middle of a walk starts it over.
        next_field_ = 0;
        return 0;
    });
    Define(kCloseFieldList, "CloseFieldList", {VT_I4}, [this](const ole::DispatchArgs&) {
        next_field_ = 0;
        return 0;
    });
    Define(kGetRecordCount, "GetRecordCount", {VT_I4}, [this](const ole::DispatchArgs& a) {
        RecordSet* set = Set(a.I4(0));
        return set == nullptr ? 0 : static_cast<LONG>(set->records.size());
    });
    Define(kCloseRecordSet, "CloseRecordSet", {VT_I4}, [this](const ole::DispatchArgs& a) {
        RecordSet* set = Set(a.I4(0));
        // The set is marked and stays in the map, so Set still finds it. An unknown handle is
        // answered with 0 as well.
        if (set != nullptr) set->closed = true;
        return 0;
    });
    Define(kGetFieldValue, "GetFieldValue", {VT_I4, VT_I4, kPBstr}, [this](const ole::DispatchArgs& a) {
        const LONG requested = a.I4(1);
        const LONG id = requested & kFieldIdMask;
        // The label bit is tested first and wins over the my-record bit. For a label or my_record
        // the record set handle is not looked at.
        if (requested & kLabelBit) {
            for (const Field& f : fields) {
                if (f.id == id) {
                    PutText(a.Arg(2).pbstrVal, f.name);
                    return 0;
                }
            }
            return 1;
        }
        const std::map<LONG, std::string>* values = &my_record;
        if (!(requested & kMyRecordBit)) {
            RecordSet* set = Set(a.I4(0));
            // This and the other answers of 1 return before PutText, so the driver's string stays
            // as it was sent.
            if (set == nullptr || set->current >= set->records.size()) return 1;
            values = &set->records[set->current].values;
        }
        auto found = values->find(id);
        if (found == values->end()) return 1;
        PutText(a.Arg(2).pbstrVal, found->second);
        return 0;
    });
    Define(kGetNextField, "GetNextField", {VT_I4, kPBstr, kPI4, kPI4}, [this](const ole::DispatchArgs& a) {
        // Hands out one field a call. With three fields the first three calls answer 0 and the
        // fourth answers 1, leaving the driver's variables alone; a handle other than field_list
        // also gets 1.
        if (a.I4(0) != field_list || next_field_ >= fields.size()) return 1;
        const Field& f = fields[next_field_++];
        PutText(a.Arg(1).pbstrVal, f.name);
        *a.Arg(2).plVal = f.id;
        *a.Arg(3).plVal = f.flags;
        return 0;
    });
    Define(kMoveToNextRecord, "MoveToNextRecord", {VT_I4}, [this](const ole::DispatchArgs& a) {
        RecordSet* set = Set(a.I4(0));
        // On the last record the answer is 1 and the position stays there. Adding to current,
        // instead of subtracting from the size, keeps the test right for an empty set, where
        // size() - 1 would wrap around.
        if (set == nullptr || set->current + 1 >= set->records.size()) return 1;
        ++set->current;
        return 0;
    });
    Define(kGetDefaultTemplateDir, "GetDefaultTemplateDir", {kPBstr}, [this](const ole::DispatchArgs& a) {
        PutText(a.Arg(0).pbstrVal, template_dir);
        return 0;
    });
    Define(kGetDefaultDocumentDir, "GetDefaultDocumentDir", {kPBstr}, [this](const ole::DispatchArgs& a) {
        PutText(a.Arg(0).pbstrVal, document_dir);
        return 0;
    });
    // Has no effect beyond its entry in the call log, like the other methods here that just return
    // 0; the string passed by reference is left untouched.
    Define(kSendEmail, "SendEmail", {VT_VARIANT, VT_I4, kPBstr, VT_I4, VT_VARIANT, VT_VARIANT},
           [](const ole::DispatchArgs&) { return 0; });
    Define(kRecordHistory, "RecordHistory", {VT_VARIANT, VT_I4, VT_VARIANT, VT_VARIANT, VT_VARIANT},
           [](const ole::DispatchArgs&) { return 0; });
    Define(kGetCurrentContactId, "GetCurrentContactID", {VT_I4, kPVariant}, [this](const ole::DispatchArgs& a) {
        RecordSet* set = Set(a.I4(0));
        if (set == nullptr || set->current >= set->records.size()) return 1;
        // The id goes out with its closing zero, so a 12-character id arrives as 13 bytes.
        PutBytes(Target(a, 1), set->records[set->current].id);
        return 0;
    });
    Define(kGetDatabaseId, "GetDatabaseID", {kPVariant}, [this](const ole::DispatchArgs& a) {
        PutBytes(Target(a, 0), database_id);
        return 0;
    });
    Define(kReserved15, "Reserved15", {VT_VARIANT}, [](const ole::DispatchArgs&) { return 0; });
    Define(kGetMyRecordPrefix, "GetMyRecordPrefix", {kPVariant}, [this](const ole::DispatchArgs& a) {
        PutText(Target(a, 0), my_record_prefix);
        return 0;
    });
    Define(kGetFieldLabelPrefix, "GetFieldLabelPrefix", {kPVariant}, [this](const ole::DispatchArgs& a) {
        PutText(Target(a, 0), field_label_prefix);
        return 0;
    });
    Define(kGetFaxPrinter, "GetFaxPrinter", {kPVariant, kPVariant, kPVariant}, [this](const ole::DispatchArgs& a) {
        PutText(Target(a, 0), fax_name);
        PutText(Target(a, 1), fax_driver);
        PutText(Target(a, 2), fax_port);
        return 0;
    });
    Define(kSendFax, "SendFax", {VT_VARIANT, VT_I4, VT_VARIANT, VT_VARIANT, VT_VARIANT},
           [](const ole::DispatchArgs&) { return 0; });
    Define(kStartMailMerge, "StartMailMerge", {VT_VARIANT, VT_I4}, [](const ole::DispatchArgs&) { return 0; });
    Define(kSetWpWindow, "SetWPWindow", {VT_I4}, [](const ole::DispatchArgs&) { return 0; });
    Define(kGetHistoryComment, "GetHistoryComment", {VT_I4, VT_VARIANT, kPVariant}, [this](const ole::DispatchArgs& a) {
        PutText(Target(a, 2), history_comment);
        // The comment has been written by now whatever the result is, so a test can pair a nonzero
        // result with a text.
        return history_result;
    });
    Define(kReserved24, "Reserved24", {VT_I4, VT_VARIANT, kPVariant, kPI4}, [](const ole::DispatchArgs&) { return 0; });
    Define(kSetWpWindowClass, "SetWPWindowClass", {VT_VARIANT}, [](const ole::DispatchArgs&) { return 0; });
    Define(kReserved26, "Reserved26", {VT_VARIANT, VT_VARIANT, VT_I4, kPI4, kPI4, kPI4, kPVariant},
           [](const ole::DispatchArgs&) { return 0; });
    Define(kSetDriverFlags, "SetDriverFlags", {VT_I4}, [this](const ole::DispatchArgs& a) {
        driver_flags = a.I4(0);
        return 0;
    });
    Define(kWriteMergeFile, "WriteMergeFile", {VT_I4, VT_VARIANT},
           [this](const ole::DispatchArgs& a) { return WriteMergeRows(a.I4(0), TextOf(a.Arg(1))); });

    Method(kScript, {VT_BSTR}, [this](const ole::DispatchArgs& a, VARIANT* r) {
        try {
            Script(a.Text(0));
        } catch (const std::invalid_argument& e) {
            // Turned into a dispatch error so that a client in another process gets the message
            // naming the bad line.
            throw ole::DispatchError{1, E_INVALIDARG, "Standin.WpHost", e.what()};
        }
        r->vt = VT_I4;
        r->lVal = 0;
    });
    Method(kCallLog, {}, [this](const ole::DispatchArgs&, VARIANT* r) {
        r->vt = VT_BSTR;
        r->bstrVal = ole::AllocAnsi(FormatCalls(calls_));
    });
    Method(kProcessId, {}, [](const ole::DispatchArgs&, VARIANT* r) {
        r->vt = VT_I4;
        r->lVal = static_cast<LONG>(getpid());
    });
}

void WpHost::Define(DISPID id, const char* method, std::vector<VARTYPE> params,
                    std::function<LONG(const ole::DispatchArgs&)> work) {
    // The method name is captured as a bare pointer and used at each later call, so it must
    // outlive the host object; the string literals passed above do.
    Method(id, std::move(params), [this, method, work](const ole::DispatchArgs& a, VARIANT* r) {
        // Arrive runs before the work, so the log holds by-reference arguments as the driver sent
        // them, not as the handler overwrote them.
        if (Arrive(method, a, r)) return;
        r->vt = VT_I4;
        r->lVal = work(a);
    });
}

// The call is logged before failures are looked up, so calls that fail by script are in the log
// too.
bool WpHost::Arrive(const char* method, const ole::DispatchArgs& args, VARIANT* result) {
    Call call{method, {}};
    for (UINT i = 0; i < args.Count(); ++i) call.args.push_back(Render(args.Arg(i)));
    calls_.push_back(call);
    auto found = failures_.find(method);
    // A count of 0 means the failure is used up, and a negative one never runs out. With times = 2
    // two calls fail, and the third does its normal work again.
    if (found == failures_.end() || found->second.times == 0) return false;
    Failure& failure = found->second;
    // Counted down before the throw below, so a raised failure uses up a turn just like an
    // answered one.
    if (failure.times > 0) --failure.times;
    if (failure.raise) throw ole::DispatchError{1, E_FAIL, "Standin.WpHost", std::string(method) + " failed"};
    result->vt = VT_I4;
    result->lVal = failure.result;
    return true;
}

// Replaces an earlier failure set for the same method, so 0 for times switches it off. The name
// has to match the one given to Define exactly, or the entry has no effect.
void WpHost::Fail(const std::string& method, LONG result, int times) { failures_[method] = {false, result, times}; }

void WpHost::Throw(const std::string& method, int times) { failures_[method] = {true, 0, times}; }

// The pointer leads into the map itself, so changes through it last. It stays valid while the
// entry exists, since adding to a std::map does not move other entries.
RecordSet* WpHost::Set(LONG handle) {
    auto found = record_sets.find(handle);
    return found == record_sets.end() ? nullptr : &found->second;
}

std::vector<Call> WpHost::CallsOf(const std::string& method) const {
    std::vector<Call> out;
    for (const Call& c : calls_) {
        if (c.method == method) out.push_back(c);
    }
    return out;
}

std::string WpHost::FormatCalls(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls) {
        out += c.method;
        // A tab stands before each argument, so an empty one still leaves its mark: a method with
        // one empty argument is "name\t", one without arguments just "name".
        for (const std::string& a : c.args) out += "\t" + Escape(a);
        out += "\n";
    }
    return out;
}

std::vector<Call> WpHost::ParseCalls(const std::string& text) {
    std::vector<Call> calls;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline is read as well. at then moves past the end of the text,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        Call call;
        size_t from = 0;
        bool first = true;
        // Splits at raw tabs before unescaping, because a tab inside an argument was written as \t
        // and must not divide it. The part after the last tab is taken even when empty.
        for (;;) {
            const size_t tab = line.find('\t', from);
            const std::string part = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            if (first) {
                call.method = part;
                first = false;
            } else {
                call.args.push_back(Unescape(part));
            }
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        calls.push_back(call);
    }
    return calls;
}

// Appends the rows of a record set to a file that already holds the header line, which decides the
// columns and their order. Answers 0, or -1 for an unknown set or a file error; a failed write may
// leave some of the rows behind.
LONG WpHost::WriteMergeRows(LONG record_set, const std::string& path) {
    RecordSet* set = Set(record_set);
    if (set == nullptr) return -1;
    // Opens an existing file and never creates one. The share mode 0 asks for exclusive use, so
    // the driver has to close its own handle before it calls.
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    const size_t line_end = content.find_first_of("\r\n");
    const std::string header = content.substr(0, line_end);
    // The columns after CONTACTID name contact fields as C<id>.
    std::vector<LONG> columns;
    // Starting at the first comma skips the first column, whose value is the record's id. A header
    // of CONTACTID,C12,C7 gives the columns 12 and 7.
    size_t from = header.find(',');
    while (from != std::string::npos) {
        const size_t next = header.find(',', from + 1);
        const std::string column =
            header.substr(from + 1, next == std::string::npos ? std::string::npos : next - from - 1);
        // The first character is passed over unchecked and the rest read as a number. A name too
        // short to hold one becomes 0, which gives an empty value unless the record has a field 0.
        columns.push_back(column.size() > 1 ? std::atoi(column.c_str() + 1) : 0);
        from = next;
    }
    // Doubles the quotes inside a value, so commas, quotes and line ends in it survive being read
    // back: a"b is written as "a""b".
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    std::string rows;
    // Ends an unfinished header line, so that the first row does not run on from it.
    if (!content.empty() && content.back() != '\n') rows += "\r\n";
    for (const Record& record : set->records) {
        // The id is cut at its zero byte, which leaves the 12 characters of a normal id; without a
        // zero the whole id is taken.
        rows += quoted(record.id.substr(0, record.id.find('\0')));
        for (LONG column : columns) {
            auto value = record.values.find(column);
            // A field the record lacks is written as an empty quoted value, which keeps the later
            // values under their own columns.
            rows += "," + quoted(value == record.values.end() ? std::string() : value->second);
        }
        rows += "\r\n";
    }
    DWORD written = 0;
    const bool ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                    WriteFile(file, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr) &&
                    written == rows.size();
    (void)CloseHandle(file);  // written through already
    return ok ? 0 : -1;
}

COleObjectFactory& HostFactory() {
    // Built on the first call and shared from then on. The server's main calls this before
    // RegisterAll for that reason: a factory not yet built could not be registered. Each object it
    // makes is a new WpHost with its own data set and call log.
    static COleObjectFactory factory(kHostClass, kHostProgId, [] { return static_cast<IDispatch*>(new WpHost); });
    return factory;
}

}  // namespace standin_wp
