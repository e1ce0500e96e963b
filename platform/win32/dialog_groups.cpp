// The controls of a dialog's group, in template order, for callers that
// exchange a radio group's choice as an index.
#include <mutex>
#include <vector>

#include "dialog_table.h"

using namespace dialog_table;

namespace win32 {

std::vector<int> DialogGroupIds(HWND dialog, int id) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Dialog* d = FindDialog(dialog);
    if (!d) return {};
    size_t at = 0;
    while (at < d->controls.size() && d->controls[at].id != id) ++at;
    if (at == d->controls.size()) return {};
    size_t first = at;
    while (first > 0 && !(d->controls[first].style & WS_GROUP)) --first;
    std::vector<int> ids;
    for (size_t i = first; i < d->controls.size(); ++i) {
        if (i > first && (d->controls[i].style & WS_GROUP)) break;
        ids.push_back(d->controls[i].id);
    }
    return ids;
}

}  // namespace win32
