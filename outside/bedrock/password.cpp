// Stored passwords: Argon2id hashes through libsodium, and the clear texts of
// older databases.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "outside/bedrock/bedrock.h"

namespace {

// Turns a password into a salted Argon2id text, and checks a password against either such a text
// or a clear one, telling the two apart by the prefix. Hashing and checking both upper-case the
// password first, so case does not count. The cost is one shared value behind a mutex, and it
// affects new hashes only, since a stored hash carries its own.
constexpr char kHashPrefix[] = "$argon2id$";
constexpr unsigned kDefaultPasses = 2;
constexpr unsigned kDefaultKibibytes = 8192;

struct Cost {
    unsigned passes = kDefaultPasses;
    unsigned kibibytes = kDefaultKibibytes;
};

void Clamp(Cost& c) {
    if (c.passes < crypto_pwhash_OPSLIMIT_MIN) c.passes = crypto_pwhash_OPSLIMIT_MIN;
    unsigned min_kib = static_cast<unsigned>(crypto_pwhash_MEMLIMIT_MIN / 1024);
    if (c.kibibytes < min_kib) c.kibibytes = min_kib;
}

// Initialises libsodium and reads the environment's cost once.
Cost& CurrentCost() {
    // The lambda runs on the first call; if it throws, the static stays unset and the next call
    // tries again.
    static Cost cost = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
        Cost c;
        if (const char* env = std::getenv("COMPANION_PASSWORD_HASH_COST")) {
            unsigned passes = 0, kib = 0;
            // Both numbers must parse or the defaults stay: "3" alone changes nothing.
            if (std::sscanf(env, "%u,%u", &passes, &kib) == 2) {
                c.passes = passes;
                c.kibibytes = kib;
            }
        }
        Clamp(c);
        return c;
    }();
    return cost;
}

std::mutex g_cost_mutex;

CString Folded(const char* password) {
    CString folded(password ? password : "");
    folded.MakeUpper();
    return folded;
}

}  // namespace

void BedrockSetPasswordHashCost(unsigned passes, unsigned kibibytes) {
    std::lock_guard<std::mutex> lock(g_cost_mutex);
    Cost c{passes, kibibytes};
    Clamp(c);
    // The call reads the environment first if nobody has yet, so a later first use cannot
    // overwrite the cost set here.
    CurrentCost() = c;
}

void BedrockGetPasswordHashCost(unsigned* passes, unsigned* kibibytes) {
    std::lock_guard<std::mutex> lock(g_cost_mutex);
    const Cost& c = CurrentCost();
    if (passes) *passes = c.passes;
    if (kibibytes) *kibibytes = c.kibibytes;
}

CString BedrockHashPassword(const char* password) {
    if (!password || !*password) return CString();
    Cost cost;
    {
        // Copied under the lock so that the slow hashing runs outside it.
        std::lock_guard<std::mutex> lock(g_cost_mutex);
        cost = CurrentCost();
    }
    CString folded = Folded(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, folded, static_cast<unsigned long long>(folded.GetLength()), cost.passes,
                              static_cast<size_t>(cost.kibibytes) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw CMemoryException();  // libsodium fails only when it cannot get the memory
    return CString(out);
}

BOOL BedrockIsPasswordHash(const char* stored) {
    return stored && std::strncmp(stored, kHashPrefix, sizeof kHashPrefix - 1) == 0;
}

BOOL BedrockCheckPassword(const char* password, const char* stored) {
    const char* given = password ? password : "";
    // Matches BedrockHashPassword, which stores an empty password as an empty text.
    if (!stored || !*stored) return *given == '\0';
    if (!BedrockIsPasswordHash(stored)) return CString(given).CompareNoCase(stored) == 0;
    CurrentCost();  // libsodium is started there
    // Must fold exactly as BedrockHashPassword does, or stored hashes stop matching.
    CString folded = Folded(given);
    return crypto_pwhash_str_verify(stored, folded, static_cast<unsigned long long>(folded.GetLength())) == 0;
}
