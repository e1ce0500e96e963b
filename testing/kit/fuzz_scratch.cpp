#include "testkit/fuzz_scratch.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testkit {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FuzzScratch::Keep(const std::string& name) {
    const std::string bytes = ReadAll(File(name));
    for (auto& [kept, image] : images_) {
        if (kept != name) continue;
        image = bytes;
        return;
    }
    images_.emplace_back(name, bytes);
}

const std::string& FuzzScratch::Pristine(const std::string& name) const {
    for (const auto& [kept, image] : images_)
        if (kept == name) return image;
    throw std::logic_error("no pristine image of " + name);
}

std::vector<std::string> FuzzScratch::Kept() const {
    std::vector<std::string> names;
    for (const auto& image : images_) names.push_back(image.first);
    return names;
}

void FuzzScratch::Restore(const uint8_t* input, size_t size) const {
    const size_t picked = PickedFile(input, size, images_.size());
    for (size_t i = 0; i < images_.size(); ++i)
        WriteAll(File(images_[i].first), i == picked ? Mutated(images_[i].second, input, size) : images_[i].second);
}

void FuzzScratch::RemoveOthers(const std::string& folder) const {
    const std::filesystem::path where = folder.empty() ? path() : path() / folder;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(where, ec)) {
        bool kept = false;
        for (const auto& image : images_)
            if (entry.path() == path() / image.first) kept = true;
        if (!kept) std::filesystem::remove_all(entry.path(), ec);
    }
}

size_t PickedFile(const uint8_t* input, size_t size, size_t count) {
    if (input == nullptr || size < 5 || count == 0) return count;
    return input[0] % count;
}

std::string Mutated(std::string image, const uint8_t* input, size_t size) {
    if (input == nullptr || size < 5) return image;
    const uint32_t at = static_cast<uint32_t>(input[1]) | (static_cast<uint32_t>(input[2]) << 8) |
                        (static_cast<uint32_t>(input[3]) << 16) | (static_cast<uint32_t>(input[4]) << 24);
    const size_t offset = image.empty() ? 0 : at % image.size();
    const std::string patch(reinterpret_cast<const char*>(input) + 5, size - 5);
    if (offset + patch.size() > image.size()) image.resize(offset + patch.size());
    image.replace(offset, patch.size(), patch);
    return image;
}

}  // namespace testkit
