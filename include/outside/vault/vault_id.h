#pragma once
// Record ids: 12 characters and a terminating zero, copied and compared as text.
//
// The null id is twelve blanks (CVaultId::s_pszNull), which is also what a blank
// id field of a file and a blank id through automation read as. Databases of an
// earlier form stored it as twelve '0' characters; IsNull accepts both. A generated id is
// 12 characters of 0-9A-Z: seven base-36 digits of the current time in seconds
// since 1970 (from the process clock, so ids sort by creation second), then five
// base-36 digits of a per-process random start plus a running count, so two
// processes that generate in the same second still differ. Tests replace the
// generator with VaultSetIdGenerator.
#include <cstdint>
#include <cstring>

class CVaultIdGenerator {
public:
    virtual ~CVaultIdGenerator() = default;
    // Writes exactly 12 characters (no terminator) of a fresh id to out.
    virtual void NextId(char* out) = 0;
};

// Installs the generator used by every later CVaultId::Generate (nullptr puts the
// built-in one back). The caller keeps ownership.
void VaultSetIdGenerator(CVaultIdGenerator* generator);

class CVaultId {
public:
    enum { LENGTH = 12 };
    static const char s_pszNull[LENGTH + 1];

    // The null id.
    CVaultId();
    // Non-zero: a new unique id; zero: the null id.
    explicit CVaultId(int bGenerate);
    CVaultId(const CVaultId& other) = default;
    CVaultId& operator=(const CVaultId& other) = default;

    // Replaces the id with a newly generated one.
    void Generate();
    // Sets the null id.
    void SetNull();
    bool IsNull() const { return IsNullText(m_szId); }
    // Whether a stored id text is the null id: its first 12 characters (a shorter
    // text padded with blanks, as SetKey reads it) are all blanks, or all '0' (the
    // earlier stored form). A null pointer is not an id text.
    static bool IsNullText(const char* text);

    // Takes the first 12 characters of a stored key text; a shorter text (or a
    // null pointer) is padded with blanks, as a blank xBase field would read.
    void SetKey(const char* pszKey);
    // The id of a 32-bit number: its unsigned decimal form, zero-padded to 12.
    // Number 0 gives the null id (blanks).
    void SetNumber(uint32_t number);
    // FNV-1a over the 12 characters; stable across processes and builds.
    uint32_t HashKey() const;
    // The partner form of a sync id: every character of 0-9A-Z becomes the one
    // whose base-36 value is 35 minus its own, a-z letters mirror within a-z
    // (a <-> z), anything else stays. Converting twice gives the id back, and an
    // id of those characters never equals its partner form.
    CVaultId Converted() const;

    const char* GetText() const { return m_szId; }
    operator const char*() const { return m_szId; }

    bool operator==(const CVaultId& other) const { return std::memcmp(m_szId, other.m_szId, LENGTH) == 0; }
    bool operator!=(const CVaultId& other) const { return !(*this == other); }
    bool operator<(const CVaultId& other) const { return std::memcmp(m_szId, other.m_szId, LENGTH) < 0; }
    // Compares the first 12 characters of a text (a shorter text differs).
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }

    char m_szId[LENGTH + 1];
};
static_assert(sizeof(CVaultId) == 13, "an id is 12 characters and a zero");
