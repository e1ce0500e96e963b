#pragma once
// What fuzz targets over files share: a scratch folder made once and removed
// at exit, the pristine images of the files each input is tried against, and
// the mutation of one of them an input describes. Needs no test framework.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testkit/temp_folder.h"

namespace testkit {

// A whole file's bytes, empty when it cannot be read (a fuzz target compares
// what it finds rather than stopping at a missing file).
std::string ReadAll(const std::string& path);
// Writes `bytes` to `path`, replacing it.
void WriteAll(const std::string& path, const std::string& bytes);

class FuzzScratch {
public:
    explicit FuzzScratch(const std::string& stem) : dir_(stem) {}

    const std::filesystem::path& path() const { return dir_.path(); }
    // The path of `name` (a file, or a path below the folder) as text.
    std::string File(const std::string& name) const { return dir_.File(name); }

    // Takes the file's bytes as they are now as its pristine image.
    void Keep(const std::string& name);
    const std::string& Pristine(const std::string& name) const;
    // The names kept, in the order they were kept.
    std::vector<std::string> Kept() const;

    // Writes every kept file back as kept; with an input of at least five
    // bytes, the one its mutation picks gets the mutated bytes instead.
    void Restore(const uint8_t* input = nullptr, size_t size = 0) const;
    // Removes everything in `folder` (a path below the scratch folder, "" for
    // itself) but the kept files.
    void RemoveOthers(const std::string& folder = "") const;

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> images_;  // name, bytes
};

// The mutation an input describes, of one of `count` files: byte 0 picks the
// file (its number modulo `count`), bytes 1-4 the offset (little-endian,
// modulo the file's length), the rest replaces the bytes from there (the file
// grows when they run past its end). An input shorter than five bytes picks
// none (answers `count`).
size_t PickedFile(const uint8_t* input, size_t size, size_t count);
std::string Mutated(std::string image, const uint8_t* input, size_t size);

}  // namespace testkit
