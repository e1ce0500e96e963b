// Child program for the transaction log tests: a second process that opens the
// same log pair, appends entries and reads them back on command.
//
//   open <data> <index>          -> 1 or 0
//   log <code> <id> [field id]   -> the status of LogChange
//   read <marker limit> <reader> -> "<read number>" then " <code>:<id>:<field>:<flag>" per change entry
//   close                        -> 1 or 0
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/transaction_log.h"
#include "testkit/child_loop.h"
#include "xbase/engine.h"

namespace {

std::unique_ptr<xbase::Engine> g_engine;
std::unique_ptr<CTransactionLog> g_log;

using testkit::Arg;

CTransactionLog& Log() {
    if (!g_log) throw std::runtime_error("not open");
    return *g_log;
}

}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_log.reset();
        g_engine = std::make_unique<xbase::Engine>();
        g_log = std::make_unique<CTransactionLog>(*g_engine);
        return std::to_string(g_log->Open(Arg(a, 1).c_str(), Arg(a, 2).c_str()));
    };
    c["log"] = [](const testkit::ChildArgs& a) {
        CVaultLogEntry entry;
        CVaultId id;
        id.SetKey(Arg(a, 2).c_str());
        const int code = std::atoi(Arg(a, 1).c_str());
        if (a.size() > 3)
            entry.SetCodeId(code, BedrockGetCurrentTime(), &id, std::atoi(a[3].c_str()));
        else
            entry.SetCode1(code, BedrockGetCurrentTime(), &id);
        return std::to_string(Log().LogChange(entry));
    };
    c["read"] = [](const testkit::ChildArgs& a) {
        CTransactionLog& log = Log();
        int rc = log.StartReading(std::atoi(Arg(a, 1).c_str()), Arg(a, 2).c_str());
        if (rc != 0) return "error " + std::to_string(rc);
        std::string out;
        CVaultLogEntry entry;
        while (log.ReadNext(&entry) == 0) {
            if (entry.GetCode() == TLOG_CODE_PROGRESS) continue;
            out += " " + std::to_string(entry.GetCode()) + ":" + entry.GetRecordId().GetText() + ":" +
                   std::to_string(entry.GetFieldId()) + ":" + std::to_string(entry.GetFlag());
        }
        int32_t number = 0;
        log.EndSession(&number);
        return std::to_string(number) + out;
    };
    c["close"] = [](const testkit::ChildArgs&) { return std::to_string(Log().Close()); };
    return testkit::RunChildLoop(c);
}
