// Child helper for the exchange tests: another process on a database of the
// real driver that writes the exchange files, so that a test can kill it at
// any moment of a write. "open <path>" (as Admin, password "pw") and "close"
// answer the status; "send <partner> <packet>" answers the file send's result
// (1 written); "mergewrite <file>" writes every contact and group into a
// merge file and answers 1 when it was written whole.
#include <memory>
#include <string>

#include "exchange/merge_file.h"
#include "exchange/sync_sender.h"
#include "strata/strata.h"
#include "testkit/child_loop.h"

int main() {
    static CDalCallback host;
    static std::unique_ptr<CDalDatabase> db;
    testkit::ChildCommands commands;
    commands["open"] = [](const testkit::ChildArgs& a) {
        CDalDriver driver(CBedrockPath((std::string(DalDriverFolder()) + "dbfkeep.so").c_str()));
        db = std::make_unique<CDalDatabase>(driver, &host);
        return std::to_string(db->Open(CBedrockPath(testkit::Arg(a, 1).c_str()), "Admin", "pw", nullptr));
    };
    commands["send"] = [](const testkit::ChildArgs& a) {
        CSyncFileSender sender(db.get());
        return std::to_string(sender.SendToFile(CString(testkit::Arg(a, 1).c_str()), testkit::Arg(a, 2).c_str()));
    };
    commands["mergewrite"] = [](const testkit::ChildArgs& a) {
        CMergeFileWriter writer(*db);
        if (!writer.Create(testkit::Arg(a, 1).c_str())) return std::string("0");
        for (int kind : {KIND_CONTACT, KIND_GROUP})
            (void)ForEachRecordOfKind(db.get(), kind, &writer, [](void* data, CDalRecord* record) {
                return static_cast<CMergeFileWriter*>(data)->AddRecord(*record);
            });
        (void)writer.Close();
        return std::string(writer.GetSink().HasError() ? "0" : "1");
    };
    commands["close"] = [](const testkit::ChildArgs&) {
        const int status = db ? db->Close() : 0;
        db.reset();
        return std::to_string(status);
    };
    return testkit::RunChildLoop(commands);
}
