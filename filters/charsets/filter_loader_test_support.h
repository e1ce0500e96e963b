#pragma once
// The import filters' tests reach a filter as exchange does: its module is
// copied into a folder of the test's own, listed by exchange's filter list
// and an object acquired through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "exchange/filter_protocol.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "testkit/temp_folder.h"

namespace filters_test {

// The items a filter delivers, as one line of text each:
//   [0 text "Smith"   a text item, positional (flag 1) [n] or by tag (n)
//   {0   }            BeginGroup(kind) and EndGroup
class ItemRecorder : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        std::string where = (item.flag ? "[" : "(") + std::to_string(item.tag) + (item.flag ? "]" : ")");
        if (item.type == ITEM_TEXT)
            lines += where + " \"" + std::string(item.text, static_cast<size_t>(item.length)) + "\"\n";
        else if (item.type == ITEM_DATETIME)
            lines += where + " date " + std::to_string(item.value) + " " + std::to_string(item.length) + "\n";
        else
            lines += where + " " + std::to_string(item.value) + "\n";
        return refuseItemsFrom < 0 || ++items < refuseItemsFrom;
    }
    int BeginGroup(int kind) override {
        lines += "{" + std::to_string(kind) + "\n";
        items = 0;
        return refuseGroupsAfter < 0 || ++groups <= refuseGroupsAfter;
    }
    int EndGroup() override {
        lines += "}\n";
        return 1;
    }
    int OnMark(int, int, int) override { return 1; }
    // The lines so far, which are then forgotten.
    std::string Take() {
        std::string out;
        out.swap(lines);
        return out;
    }

    std::string lines;
    int refuseGroupsAfter = -1;  // BeginGroup refused after this many groups
    int refuseItemsFrom = -1;    // OnItem refused from this item of a group on
    int groups = 0;
    int items = 0;
};

// A filter module listed from a folder of the test's own.
class FilterModuleTest : public testkit::TempDirTest {
protected:
    // Copies the module, lists the folder and acquires an object.
    CImportFilter* Load(const std::string& module, const std::string& name) {
        std::filesystem::create_directories(dir.path() / "filters");
        std::filesystem::copy_file(testkit::BinaryPath(module), dir.path() / "filters" / module,
                                   std::filesystem::copy_options::overwrite_existing);
        list_ = std::make_unique<CFilterList>((dir.path() / "filters").string().c_str());
        for (int i = 0; i < list_->GetCount(); ++i) {
            if (std::string(list_->GetName(i)) == name && list_->GetKind(i) == FILTER_KIND_IMPORT) {
                index_ = i;
                return static_cast<CImportFilter*>(list_->Acquire(i));
            }
        }
        return nullptr;
    }
    CImportFilter* Another() { return static_cast<CImportFilter*>(list_->Acquire(index_)); }
    void Release(CImportFilter* filter) { (void)list_->Release(filter); }
    void TearDown() override { list_.reset(); }

    std::unique_ptr<CFilterList> list_;
    int index_ = -1;
};

}  // namespace filters_test
