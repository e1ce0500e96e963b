// Record ids: the null id, the id generator and the id conversions.
#include "outside/vault/vault_id.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <random>

#include "clock/clock.h"

const char CVaultId::s_pszNull[CVaultId::LENGTH + 1] = "            ";

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes value as `width` base-36 digits, most significant first (the value is
// taken modulo 36^width).
void PutBase36(char* out, int width, uint64_t value) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = kDigits[value % 36];
        value /= 36;
    }
}

int Base36Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

constexpr uint64_t kSequenceSpan = 36ull * 36 * 36 * 36 * 36;  // five base-36 digits

class BuiltInGenerator : public CVaultIdGenerator {
public:
    BuiltInGenerator() {
        // A per-process start for the sequence part, so that processes that make
        // ids in the same second run through different stretches of it.
        std::random_device device;
        uint64_t seed =
            (static_cast<uint64_t>(device()) << 32) ^ device() ^ (static_cast<uint64_t>(getpid()) * 2654435761u);
        next_ = seed % kSequenceSpan;
    }

    void NextId(char* out) override {
        int64_t seconds = companion::CurrentClock().UnixSeconds();
        if (seconds < 1) seconds = 1;  // never the null id's all-zero time part
        PutBase36(out, 7, static_cast<uint64_t>(seconds));
        PutBase36(out + 7, 5, next_.fetch_add(1) % kSequenceSpan);
    }

private:
    std::atomic<uint64_t> next_;
};

BuiltInGenerator& BuiltIn() {
    static BuiltInGenerator generator;
    return generator;
}

std::atomic<CVaultIdGenerator*> g_generator{nullptr};

}  // namespace

void VaultSetIdGenerator(CVaultIdGenerator* generator) { g_generator.store(generator); }

CVaultId::CVaultId() { SetNull(); }

CVaultId::CVaultId(int bGenerate) {
    if (bGenerate)
        Generate();
    else
        SetNull();
}

void CVaultId::Generate() {
    CVaultIdGenerator* generator = g_generator.load();
    if (generator == nullptr) generator = &BuiltIn();
    generator->NextId(m_szId);
    m_szId[LENGTH] = '\0';
}

void CVaultId::SetNull() { std::memcpy(m_szId, s_pszNull, LENGTH + 1); }

void CVaultId::SetKey(const char* pszKey) {
    int i = 0;
    if (pszKey != nullptr)
        for (; i < LENGTH && pszKey[i] != '\0'; ++i) m_szId[i] = pszKey[i];
    for (; i < LENGTH; ++i) m_szId[i] = ' ';
    m_szId[LENGTH] = '\0';
}

bool CVaultId::IsNullText(const char* text) {
    if (text == nullptr) return false;
    bool blanks = true, zeros = true;
    for (int i = 0; i < LENGTH; ++i) {
        const char c = text[i] == '\0' ? ' ' : text[i];
        blanks = blanks && c == ' ';
        zeros = zeros && c == '0';
        if (text[i] == '\0') {
            // The rest reads as blanks.
            return blanks;
        }
    }
    return blanks || zeros;
}

void CVaultId::SetNumber(uint32_t number) {
    if (number == 0) {
        SetNull();
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%012u", number);
    std::memcpy(m_szId, text, LENGTH);
    m_szId[LENGTH] = '\0';
}

uint32_t CVaultId::HashKey() const {
    uint32_t hash = 2166136261u;
    for (int i = 0; i < LENGTH; ++i) {
        hash ^= static_cast<uint8_t>(m_szId[i]);
        hash *= 16777619u;
    }
    return hash;
}

CVaultId CVaultId::Converted() const {
    CVaultId result(*this);
    for (int i = 0; i < LENGTH; ++i) {
        char c = m_szId[i];
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            result.m_szId[i] = kDigits[35 - Base36Value(c)];
        else if (c >= 'a' && c <= 'z')
            result.m_szId[i] = static_cast<char>('a' + ('z' - c));
    }
    return result;
}

bool CVaultId::operator==(const char* text) const {
    if (text == nullptr) return false;
    return std::strncmp(m_szId, text, LENGTH) == 0;
}
