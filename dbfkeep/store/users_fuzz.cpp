// Fuzz target for the stored forms of users and of the shared status record:
// a user record, a user list text and a status record, each read from bytes
// that may be damaged. The first byte picks the form. Whatever reads must read
// back the same after it was written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/shared_status.h"
#include "store/user_list.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void UserRecord(const BYTE* data, size_t size) {
    CString name, second;
    CVaultId id;
    LONG listId = 0;
    CBedrockBuffer block;
    if (!CDbfUser::ParseRecord(data, size, name, second, id, listId, block)) return;
    // Rebuilt from its parts (the parts themselves hold no separator before the
    // data block), the record reads back to the same parts.
    auto whole = [](const CString& t) { return std::string(t.GetString(), static_cast<size_t>(t.GetLength())); };
    std::string bytes = whole(name) + char(USER_SEPARATOR) + whole(second) + char(USER_SEPARATOR) +
                        std::string(id.GetText(), CVaultId::LENGTH) + char(USER_SEPARATOR) + std::to_string(listId) +
                        char(USER_SEPARATOR) +
                        std::string(reinterpret_cast<const char*>(block.GetData()), block.GetLength());
    CString name2, second2;
    CVaultId id2;
    LONG listId2 = 0;
    CBedrockBuffer block2;
    Check(CDbfUser::ParseRecord(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), name2, second2, id2, listId2,
                                block2));
    Check(name2 == name && second2 == second && id2 == id && listId2 == listId);
    Check(block2.GetLength() == block.GetLength());
}

void UserList(const BYTE* data, size_t size) {
    CDbfUserList::Map map;
    CDbfUserList::ParseListText(data, size, map);
    CBedrockBuffer text = CDbfUserList::BuildListText(map);
    CDbfUserList::Map back;
    CDbfUserList::ParseListText(text.GetData(), text.GetLength(), back);
    Check(back.GetCount() <= map.GetCount());
    POSITION pos = back.GetStartPosition();
    while (pos) {
        CString name;
        LONG id = 0, original = 0;
        back.GetNextAssoc(pos, name, id);
        Check(map.Lookup(name, original) && original == id);
    }
}

void StatusRecord(const BYTE* data, size_t size) {
    SharedStatusValues values;
    CString text;
    CSharedStatusRecord::ParseRecord(data, size, values, text);
    std::vector<BYTE> bytes = CSharedStatusRecord::BuildRecord(values, text);
    Check(bytes.size() <= static_cast<size_t>(STATUS_RECORD_SIZE));
    SharedStatusValues back;
    CString text2;
    CSharedStatusRecord::ParseRecord(bytes.data(), bytes.size(), back, text2);
    Check(back == values);
    Check(text2 == CString(std::string(text).substr(0, STATUS_TEXT_LIMIT).c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const BYTE* rest = data + 1;
    size_t length = size - 1;
    switch (data[0] % 3) {
        case 0: UserRecord(rest, length); break;
        case 1: UserList(rest, length); break;
        default: StatusRecord(rest, length); break;
    }
    return 0;
}
