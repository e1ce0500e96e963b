// The folder post office's message files on any bytes: what is read back is
// bounded by the file, and a message read writes out as it read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "post_office_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    standin_vim::Message message;
    if (!standin_vim::ParseMessageFile(text, message)) return 0;
    size_t bytes = 0;
    for (const auto& item : message.items) bytes += item.data.size();
    if (bytes > size) std::abort();
    standin_vim::Message again;
    if (!standin_vim::ParseMessageFile(standin_vim::FormatMessageFile(message), again)) std::abort();
    if (again.items.size() != message.items.size()) std::abort();
    for (size_t i = 0; i < again.items.size(); ++i)
        if (again.items[i].data != message.items[i].data) std::abort();
    // Lines are written without their returns.
    std::string subject = message.subject;
    std::replace(subject.begin(), subject.end(), '\r', ' ');
    if (again.subject != subject) std::abort();
    return 0;
}
