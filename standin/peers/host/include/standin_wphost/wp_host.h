#pragma once
// The stand-in host for the word-processor drivers: the host's automation
// interface over a scripted data set (prefixes, a database id, merge fields,
// record sets with their records, folders, a fax printer, a history comment)
// with scripted failures, recording every call. Used in the test's own
// process or served by the program standin_wphost (a local server).
#include <map>
#include <string>
#include <vector>

#include "ole/factory.h"

namespace standin_wp {

inline constexpr CLSID kHostClass = {0x3D8E4A10, 0x51C2, 0x11D0, {0x9B, 0x27, 0x00, 0x40, 0x33, 0x6C, 0x18, 0x4E}};
inline constexpr const char* kHostProgId = "Standin.WpHost";

// The host's DISPIDs as the drivers call them, and the stand-in's own.
enum : DISPID {
    kOpenFieldList = 1,
    kCloseFieldList = 2,
    kGetRecordCount = 3,
    kCloseRecordSet = 4,
    kGetFieldValue = 5,
    kGetNextField = 7,
    kMoveToNextRecord = 8,
    kGetDefaultTemplateDir = 9,
    kGetDefaultDocumentDir = 10,
    kSendEmail = 11,
    kRecordHistory = 12,
    kGetCurrentContactId = 13,
    kGetDatabaseId = 14,
    kReserved15 = 15,
    kGetMyRecordPrefix = 16,
    kGetFieldLabelPrefix = 17,
    kGetFaxPrinter = 18,
    kSendFax = 20,
    kStartMailMerge = 21,
    kSetWpWindow = 22,
    kGetHistoryComment = 23,
    kReserved24 = 24,
    kSetWpWindowClass = 25,
    kReserved26 = 26,
    kSetDriverFlags = 27,
    kWriteMergeFile = 28,
    // Not the host's: how a test in another process drives the stand-in.
    kScript = 1001,     // (text): Script(text); a bad line is a dispatch exception
    kCallLog = 1002,    // (): the calls so far, FormatCalls
    kProcessId = 1003,  // (): the serving process's id
};

// One call as the host received it: the method's name and each argument's
// value on arrival, by reference or not. Numbers are decimal, texts as they
// are, byte arrays "[<elements>]" and their bytes ("\0" for a zero, "\xNN"
// for other bytes below 32 or above 126), an empty value "(empty)".
struct Call {
    std::string method;
    std::vector<std::string> args;
};

// What the host knows of one record: its id (the bytes sent, normally 12
// characters and a zero) and its values by field id.
struct Record {
    std::string id;
    std::map<LONG, std::string> values;
};

struct Field {
    LONG id = 0;
    std::string name;
    LONG flags = 0;
};

// A record set's records and which one is current.
struct RecordSet {
    std::vector<Record> records;
    size_t current = 0;
    bool closed = false;
};

class WpHost : public ole::ServerObject {
public:
    WpHost();

    // ---- the data set
    std::string my_record_prefix = "My";
    std::string field_label_prefix = "Label";
    std::string database_id = std::string("DB0000000001") + '\0';
    std::vector<Field> fields;
    LONG field_list = 1;  // the handle OpenFieldList hands out; 0: none
    std::map<LONG, RecordSet> record_sets;
    std::map<LONG, std::string> my_record;
    std::string template_dir = "C:\\TEMPLATES";
    std::string document_dir = "C:\\DOCUMENTS";
    std::string fax_name = "Fax";
    std::string fax_driver = "FAXDRV";
    std::string fax_port = "FAX:";
    std::string history_comment;
    LONG history_result = 0;
    LONG driver_flags = 0;  // the last SetDriverFlags

    // From now on (or for the next `times` calls) the method answers result
    // without doing anything, or raises a dispatch exception.
    void Fail(const std::string& method, LONG result, int times = -1);
    void Throw(const std::string& method, int times = -1);

    // The same data set and failures as text, one item a line (see README.md);
    // std::invalid_argument names a line it cannot read.
    void Script(const std::string& lines);

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> CallsOf(const std::string& method) const;
    void ClearCalls() { calls_.clear(); }

    // The call log as text (one call a line) and back.
    static std::string FormatCalls(const std::vector<Call>& calls);
    static std::vector<Call> ParseCalls(const std::string& text);

private:
    struct Failure {
        bool raise = false;
        LONG result = 0;
        int times = -1;
    };
    // Records the call; true when a scripted failure answers it (result set).
    bool Arrive(const char* method, const ole::DispatchArgs& args, VARIANT* result);
    void Define(DISPID id, const char* method, std::vector<VARTYPE> params,
                std::function<LONG(const ole::DispatchArgs&)> work);
    RecordSet* Set(LONG handle);
    LONG WriteMergeRows(LONG record_set, const std::string& path);

    std::vector<Call> calls_;
    std::map<std::string, Failure> failures_;
    size_t next_field_ = 0;
};

// The factory of the stand-in host's class.
COleObjectFactory& HostFactory();

}  // namespace standin_wp
