// Runs a fuzz target without libFuzzer: every corpus file once, then a fixed
// number of seeded mutations of them (or of random bytes when there is no
// corpus). Deterministic, so a failure reproduces with the same arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

uint64_t g_state = 0x9E3779B97F4A7C15ull;
uint64_t Next() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return g_state;
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> in) {
    int edits = 1 + static_cast<int>(Next() % 8);
    for (int e = 0; e < edits; ++e) {
        switch (Next() % 6) {
            case 0:  // flip a bit
                if (!in.empty()) in[Next() % in.size()] ^= static_cast<uint8_t>(1u << (Next() % 8));
                break;
            case 1:  // random byte
                if (!in.empty()) in[Next() % in.size()] = static_cast<uint8_t>(Next());
                break;
            case 2:  // extreme byte
                if (!in.empty()) in[Next() % in.size()] = (Next() & 1) ? 0xFF : 0x00;
                break;
            case 3:  // truncate
                if (!in.empty()) in.resize(Next() % in.size());
                break;
            case 4:  // insert bytes
                for (int k = 0, n = 1 + static_cast<int>(Next() % 16); k < n; ++k)
                    in.insert(in.begin() + static_cast<long>(in.empty() ? 0 : Next() % in.size()),
                              static_cast<uint8_t>(Next()));
                break;
            case 5:  // overwrite a little-endian 32-bit word with a boundary value
                if (in.size() >= 4) {
                    static const uint32_t vals[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF};
                    uint32_t v = vals[Next() % 6];
                    std::memcpy(&in[Next() % (in.size() - 3)], &v, 4);
                }
                break;
        }
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 10000;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--runs=", 0) == 0) {
            runs = std::strtol(a.c_str() + 7, nullptr, 10);
            continue;
        }
        auto add = [&](const std::filesystem::path& p) {
            std::ifstream f(p, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        };
        if (std::filesystem::is_directory(a)) {
            for (auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) add(e.path());
        } else if (std::filesystem::exists(a)) {
            add(a);
        }
    }
    for (auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
    for (long r = 0; r < runs; ++r) {
        std::vector<uint8_t> seed;
        if (!corpus.empty()) {
            seed = corpus[Next() % corpus.size()];
        } else {
            seed.resize(Next() % 1024);
            for (auto& b : seed) b = static_cast<uint8_t>(Next());
        }
        auto input = Mutate(std::move(seed));
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("fuzz replay: %zu corpus inputs, %ld mutations, no crash\n", corpus.size(), runs);
    return 0;
}
