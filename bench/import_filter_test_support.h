#pragma once
// The import filter benchmarks reach a filter module as exchange does: loaded
// from the build's output folder, its object made and destroyed by ordinal.
#include <cstdlib>
#include <string>

#include "exchange/filter_protocol.h"
#include "testkit/binary_path.h"

namespace bench_filters {

// Counts what a filter delivers, as a consumer that keeps nothing would.
class CountingSink : public CNullItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        if (item.flag) {
            ++fields;
            if (item.type == ITEM_TEXT) bytes += static_cast<size_t>(item.length);
        }
        return 1;
    }
    int BeginGroup(int) override {
        ++records;
        return 1;
    }
    long records = 0;
    long fields = 0;
    size_t bytes = 0;
};

class FilterModule {
public:
    explicit FilterModule(const std::string& file) {
        module_ = LoadLibraryA(testkit::BinaryPath(file).c_str());
        if (!module_) std::abort();
        create_ = reinterpret_cast<PFN_CREATE_FILTER>(GetProcAddress(module_, MAKEINTRESOURCE(FILTER_ORDINAL_CREATE)));
        destroy_ =
            reinterpret_cast<PFN_DESTROY_FILTER>(GetProcAddress(module_, MAKEINTRESOURCE(FILTER_ORDINAL_DESTROY)));
        if (!create_ || !destroy_) std::abort();
    }
    ~FilterModule() { FreeLibrary(module_); }
    CImportFilter* Create() const { return static_cast<CImportFilter*>(create_()); }
    void Destroy(CImportFilter* filter) const { destroy_(filter); }

private:
    HMODULE module_;
    PFN_CREATE_FILTER create_;
    PFN_DESTROY_FILTER destroy_;
};

}  // namespace bench_filters
