#pragma once
// A driver implementation for the kit's tests: it records every operation the
// driver object hands it, with its arguments, and answers what the test set.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "wpkit/driver.h"

namespace wpkit_test {

struct ImplCall {
    std::string op;
    std::vector<std::string> args;
    bool operator==(const ImplCall&) const = default;
};

class RecordingImpl : public CWPDriverImpl {
public:
    // Shared with the test, which keeps a pointer after the driver took the object.
    std::vector<ImplCall> calls;
    std::map<std::string, LONG> results;  // by operation; 0 unless set
    std::string throws;                   // an operation that throws
    bool* deleted = nullptr;              // set by DeleteObjects, which may come as the driver goes
    // What Initialize describes the driver as.
    std::string driver_name = "Test WP-Driver";
    std::string document_ext = "DOC";
    std::string document_type = "Test Document";
    std::string template_ext = "ADT";
    std::string template_type = "Test Template";

    void Initialize() override {
        Note("Initialize", {});
        GetDriver()->SetDescription(driver_name, document_ext, document_type, template_ext, template_type);
    }
    void DeleteObjects() override {
        if (deleted != nullptr) *deleted = true;
        Note("DeleteObjects", {});
    }
    LONG Init(const std::string& name) override { return Note("Init", {name}); }
    LONG Close() override { return Note("Close", {}); }
    LONG NewDocument() override { return Note("NewDocument", {}); }
    LONG NewTemplate() override { return Note("NewTemplate", {}); }
    LONG EditDocument(const std::string& path) override { return Note("EditDocument", {path}); }
    LONG EditTemplate(const std::string& path) override { return Note("EditTemplate", {path}); }
    LONG FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                      const std::string& comment) override {
        return Note("FillTemplate", {templatePath, std::to_string(recordSet), std::to_string(destination), comment});
    }
    LONG SetPrinterDriver(const std::string& name, const std::string& driver, const std::string& port) override {
        return Note("SetPrinterDriver", {name, driver, port});
    }
    LONG RestorePrinterDriver() override { return Note("RestorePrinterDriver", {}); }
    LONG PrintFile(const std::string& path) override { return Note("PrintFile", {path}); }
    LONG OnFieldMapLoaded() override { return Note("OnFieldMapLoaded", {}); }
    LONG InsertMergeField(const std::string& reference) override { return Note("InsertMergeField", {reference}); }

    std::vector<ImplCall> CallsOf(const std::string& op) const {
        std::vector<ImplCall> out;
        for (const ImplCall& c : calls) {
            if (c.op == op) out.push_back(c);
        }
        return out;
    }

private:
    LONG Note(const std::string& op, std::vector<std::string> args) {
        calls.push_back({op, std::move(args)});
        if (throws == op) throw std::runtime_error(op + " failed");
        auto found = results.find(op);
        return found == results.end() ? 0 : found->second;
    }
};

}  // namespace wpkit_test
