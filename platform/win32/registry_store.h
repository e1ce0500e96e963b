#pragma once
// The registry store's keys and values in memory, and their text file form:
//
//   [Software\Valcrest\Zel]
//   @="the key's default value"
//   "Name"="text, with \\ \" \r \n escaped"
//   "Count"=dword:0000002a
//
// One section per key, its path from the root; every key has a section, values
// in the order they were made. Lines of any other form are skipped.
#include <memory>
#include <string>
#include <vector>

#include "win32/win32.h"

namespace win32::detail {

struct RegistryValue {
    std::string name;  // empty: the default value
    DWORD type = 0;    // REG_SZ or REG_DWORD
    std::string data;  // REG_SZ: the text without its NUL; REG_DWORD: 4 bytes, little-endian
};

struct RegistryKey {
    std::string name;
    std::vector<RegistryValue> values;
    std::vector<std::unique_ptr<RegistryKey>> subkeys;  // sorted by name without regard to case

    RegistryKey* Find(const std::string& subkey) const;
    RegistryKey* FindOrAdd(const std::string& subkey, bool* added);
    RegistryValue* FindValue(const std::string& value_name);
    void Remove(const std::string& subkey);
};

std::unique_ptr<RegistryKey> ParseRegistry(const std::string& bytes);
std::string SerializeRegistry(const RegistryKey& root);

}  // namespace win32::detail
