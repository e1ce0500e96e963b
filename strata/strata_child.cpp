// Child helper for the strata tests: started with strata taken from a folder of
// the test's choosing, it reports whether ZELINTL was loaded and the default
// lists it can read.
#include <string>

#include "strata/strata.h"
#include "testkit/child_loop.h"

namespace {

class Collect : public CDalListTarget {
public:
    int SetDropDownList(const CDalListItemArray& list, int) override {
        got = true;
        items = list;
        return 0;
    }
    bool got = false;
    CDalListItemArray items;
};

}  // namespace

int main() {
    testkit::ChildCommands commands;
    commands["intl"] = [](const testkit::ChildArgs&) {
        return std::string(DalIntlHandle() ? "1 " : "0 ") + DalIntlPath();
    };
    commands["list"] = [](const testkit::ChildArgs& a) {
        Collect target;
        LoadDefaultList(&target, testkit::IntArg(a, 1), testkit::IntArg(a, 2), 0);
        if (!target.got) return std::string("none");
        std::string out = std::to_string(target.items.GetSize());
        for (int i = 0; i < target.items.GetSize(); ++i) {
            out += "|" + std::string(target.items[i].GetText());
            if (!target.items[i].GetDescription().IsEmpty()) out += "=" + std::string(target.items[i].GetDescription());
        }
        return out;
    };
    return testkit::RunChildLoop(commands);
}
