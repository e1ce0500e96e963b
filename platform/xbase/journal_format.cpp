// The bytes of the rollback journal: batches, their entries, and the checks a
// rollback makes before it applies any of them.
#include "journal_format.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "win32/session.h"

namespace xbase::detail {

namespace {

// Integers in the journal are little-endian whatever the host: the loop starts at the highest
// byte, p[7], and shifts it up as the lower ones follow. The other Get, Put and Append helpers
// keep the same order.
uint64_t Get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Append32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    out.insert(out.end(), b, b + 4);
}
void Append64(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t b[8];
    Put64(b, v);
    out.insert(out.end(), b, b + 8);
}

// Folds ASCII letters only, independent of locale, so bytes from 0x80 up compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string LowerCopy(std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
}

// A name without any folder in it: no separator, no drive, no "." or "..".
bool IsBareName(const std::string& name) {
    // Control characters are refused along with separators. The unsigned cast below keeps bytes
    // from 0x80 up from turning negative and failing that test.
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// The absolute, lexically clean form of a native path (no look at the file system).
std::filesystem::path Absolute(const std::string& native) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(native), ec);
    // An empty path stands for failure; PlaceOfJournal then finds no file name in it and returns
    // an empty place.
    if (ec) return {};
    return p.lexically_normal();
}

// Compares whole components, so a name such as "a..b" passes. It has to look at the path before
// lexically_normal() folds the ".." away.
bool HasDotDot(const std::string& path) {
    for (const auto& part : std::filesystem::path(path))
        if (part == "..") return true;
    return false;
}

}  // namespace

uint32_t JournalChecksum(const uint8_t* p, size_t n) {
    // Eight bytes at a time: batches carry whole index pages.
    uint64_t h = 0xCBF29CE484222325ull ^ n;
    // For n = 13 this loop takes one word and the byte loop below the other five. memcpy lets p +
    // i have any alignment.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        // Multiplication carries changes only towards higher bits; this shift brings them back
        // down, as the last one does before the upper half is dropped.
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// The batch must already hold kJournalBatchHeader reserved bytes before its entries, or the
// subtraction below wraps. Call it after the last entry is appended, because length and checksums
// cover the payload as it stands.
void SealJournalBatch(std::vector<uint8_t>& batch, uint32_t number, uint64_t operation, bool old_mark) {
    const size_t payload = batch.size() - kJournalBatchHeader;
    std::memcpy(batch.data(), old_mark ? kJournalMagicOld : kJournalMagic, 4);
    Put32(&batch[4], number);
    Put64(&batch[8], operation);
    Put32(&batch[16], static_cast<uint32_t>(payload));
    Put32(&batch[20], JournalChecksum(batch.data() + kJournalBatchHeader, payload));
    // Covers bytes 0 to 23, so it must come after the mark, number, operation, length and payload
    // checksum are in place. The four bytes set below lie outside it.
    Put32(&batch[24], JournalChecksum(batch.data(), 24));
    Put32(&batch[28], 0);
}

// A name entry is a 4-byte head and the name: "t.cdx" takes 9 bytes. The file number is kept in
// one byte and the length in two, so values above 255 and 65535 would not read back unchanged.
void AppendJournalName(std::vector<uint8_t>& batch, int file, const std::string& name) {
    batch.push_back(kJournalName);
    batch.push_back(static_cast<uint8_t>(file));
    Append16(batch, static_cast<uint32_t>(name.size()));
    batch.insert(batch.end(), name.begin(), name.end());
}

void AppendJournalLength(std::vector<uint8_t>& batch, int file, uint64_t length) {
    batch.push_back(kJournalLength);
    batch.push_back(static_cast<uint8_t>(file));
    // The zeros pad the head so that the 64-bit value lies at offset 8, as in a bytes entry; the
    // whole entry is 16 bytes.
    Append16(batch, 0);
    Append32(batch, 0);
    Append64(batch, length);
}

void AppendJournalBytes(std::vector<uint8_t>& batch, int file, uint64_t offset, const uint8_t* bytes, uint32_t n) {
    batch.push_back(kJournalBytes);
    batch.push_back(static_cast<uint8_t>(file));
    Append16(batch, 0);
    Append32(batch, n);
    Append64(batch, offset);
    batch.insert(batch.end(), bytes, bytes + n);
}

// Walks the batches in order and adds the entries of each to `out` only once its checksums match.
// With a verdict other than kWhole, `out` may still hold what was gathered up to that point.
JournalVerdict ParseJournal(const std::function<bool(uint64_t, void*, size_t)>& read, uint64_t size,
                            ParsedJournal* out) {
    *out = ParsedJournal();
    if (size < kJournalBatchHeader) return JournalVerdict::kUnmarked;
    uint8_t h[kJournalBatchHeader];
    if (!read(0, h, kJournalBatchHeader)) return JournalVerdict::kRefused;
    const char* magic = nullptr;
    if (std::memcmp(h, kJournalMagic, 4) == 0) {
        magic = kJournalMagic;
    } else if (std::memcmp(h, kJournalMagicOld, 4) == 0) {
        magic = kJournalMagicOld;
        out->old_mark = true;
    } else {
        return JournalVerdict::kUnmarked;
    }
    uint64_t pos = 0;
    uint64_t operation = 0;
    std::vector<uint8_t> payload;
    for (uint32_t batch = 0;; ++batch) {
        // Not whole: the end of the journal, or (the first batch) nothing in it.
        const JournalVerdict short_end = batch == 0 ? JournalVerdict::kCutShort : JournalVerdict::kWhole;
        if (pos + kJournalBatchHeader > size) return short_end;
        // The header of batch 0 was already read for the mark.
        if (batch > 0 && !read(pos, h, kJournalBatchHeader)) return JournalVerdict::kRefused;
        // Every batch must carry the first one's mark and be numbered 0, 1, 2 and so on. The
        // header checksum is tested before the length in it is used.
        if (std::memcmp(h, magic, 4) != 0 || Get32(h + 4) != batch || Get32(h + 24) != JournalChecksum(h, 24))
            return short_end;
        if (batch == 0) operation = Get64(h + 8);
        // A journal file is written over by later operations, so an older batch with a fitting
        // number and good checksums can follow the current ones. The operation id tells it apart.
        if (Get64(h + 8) != operation) return short_end;
        const uint32_t length = Get32(h + 16);
        // Both limits are tested before the resize, so a bad length cannot cause a huge
        // allocation.
        if (length > kJournalMaxPayload || pos + kJournalBatchHeader + length > size) return short_end;
        payload.resize(length);
        if (length > 0 && !read(pos + kJournalBatchHeader, payload.data(), length)) return JournalVerdict::kRefused;
        if (JournalChecksum(payload.data(), length) != Get32(h + 20)) return short_end;
        // A whole batch (its changes may have begun): its entries must all make sense.
        size_t p = 0;
        // p never passes length here, which keeps the unsigned subtractions below from wrapping.
        while (p < length) {
            if (p + 4 > length) return JournalVerdict::kRefused;
            const uint8_t kind = payload[p];
            const int file = payload[p + 1];
            if (kind == kJournalName) {
                const size_t n = static_cast<size_t>(payload[p + 2] | (payload[p + 3] << 8));
                if (n > length - p - 4) return JournalVerdict::kRefused;
                std::string name(reinterpret_cast<const char*>(&payload[p + 4]), n);
                auto [it, added] = out->names.emplace(file, name);
                // A later batch may name a file again, but only by the same name.
                if (!added && it->second != name) return JournalVerdict::kRefused;
                p += 4 + n;
            } else if (kind == kJournalLength) {
                if (length - p < 16) return JournalVerdict::kRefused;
                // emplace keeps the first length given for a file: 4096 in batch 0 and 8192 in
                // batch 1 leave 4096, the length recorded earliest.
                out->lengths.emplace(file, Get64(&payload[p + 8]));
                p += 16;
            } else if (kind == kJournalBytes) {
                if (length - p < 16) return JournalVerdict::kRefused;
                const uint32_t n = Get32(&payload[p + 4]);
                const uint64_t offset = Get64(&payload[p + 8]);
                // The second test ensures that offset + n cannot wrap around for whoever applies
                // the range.
                if (n > length - p - 16 || offset > UINT64_MAX - n) return JournalVerdict::kRefused;
                out->ranges.push_back(
                    JournalRange{file, offset, std::vector<uint8_t>(&payload[p + 16], &payload[p + 16 + n])});
                p += 16 + n;
            } else {
                return JournalVerdict::kRefused;
            }
        }
        // A payload of 100 bytes puts the next header 132 bytes further on.
        pos += kJournalBatchHeader + length;
    }
}

JournalPlace PlaceOfJournal(const std::string& native_journal_path) {
    JournalPlace place;
    const std::filesystem::path p = Absolute(native_journal_path);
    const std::string name = p.filename().string();
    // The suffix is matched by exact case, and something must precede it: "t.dbf.jnl" gives the
    // data name "t.dbf", while ".jnl" alone gives an empty place.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".jnl") != 0) return place;
    place.folder = p.parent_path().string();
    place.journal_name = name;
    place.data_name = name.substr(0, name.size() - 4);
    return place;
}

std::string JournalNameFor(const JournalPlace& place, const std::string& native_path) {
    const std::filesystem::path p = Absolute(native_path);
    if (!place.folder.empty() && p.parent_path().string() == place.folder) return p.filename().string();
    return p.string();
}

// With data file "t.dbf" the stem is "t": "T.cdx" passes, but "base.cdx", "t.jnl" and "t.dbf.jnl"
// (two dots after the stem) do not. The data file's own name passes too, so ResolveJournalFiles
// excludes it separately.
bool IsJournalMember(const JournalPlace& place, const std::string& name) {
    if (!IsBareName(name) || place.data_name.empty()) return false;
    const size_t dot = place.data_name.rfind('.');
    const std::string stem = dot == std::string::npos ? place.data_name : place.data_name.substr(0, dot);
    // The size test comes first: it keeps the index in range and demands at least one character of
    // extension.
    if (name.size() <= stem.size() + 1 || name[stem.size()] != '.') return false;
    if (!EqualNoCase(name.substr(0, stem.size()), stem)) return false;
    const std::string extension = name.substr(stem.size() + 1);
    return extension.find('.') == std::string::npos && !EqualNoCase(extension, "jnl");
}

bool ResolveJournalFiles(const JournalPlace& place, const ParsedJournal& journal, std::map<int, std::string>* paths,
                         std::string* why) {
    paths->clear();
    // Clears the paths gathered so far, so that a refusal never leaves a partial list.
    auto refuse = [&](const std::string& reason) {
        *why = reason;
        paths->clear();
        return false;
    };
    if (place.folder.empty() || place.data_name.empty()) return refuse("the journal's folder is unknown");
    std::set<std::string> seen;
    for (const auto& [file, name] : journal.names) {
        std::string bare = name;
        if (journal.old_mark) {
            // Earlier versions named index files by full path and never the data file.
            if (file == 0) return refuse("names file 0");
            // Must precede the normalising below, after which "other/../t.cdx" would look like a
            // file of the journal's folder.
            if (name.empty() || HasDotDot(name)) return refuse("names " + name);
            const std::string native = win32::NativeFileName(name.c_str());
            const std::filesystem::path p = std::filesystem::path(native).lexically_normal();
            if (native.empty() || !p.is_absolute() || p.parent_path().string() != place.folder)
                return refuse("names a file in another folder: " + name);
            bare = p.filename().string();
        } else if (!IsBareName(name)) {
            return refuse("names a path: " + name);
        }
        if (file == 0) {
            if (!EqualNoCase(bare, place.data_name)) return refuse("was made for another data file: " + name);
        } else if (EqualNoCase(bare, place.data_name) || !IsJournalMember(place, bare)) {
            return refuse("names a file that is not the table's: " + name);
        }
        // Lower-cased, so "T.CDX" and "t.cdx" under two numbers count as one file.
        if (!seen.insert(LowerCopy(bare)).second) return refuse("names one file twice: " + name);
        (*paths)[file] = place.folder + "/" + bare;
    }
    // A journal with the old mark cannot name file 0, so its data file is taken from the journal's
    // own name. This comes before the checks below, since such a journal may hold lengths and
    // bytes for file 0.
    if (journal.old_mark)
        (*paths)[0] = place.folder + "/" + place.data_name;
    else if (paths->find(0) == paths->end())
        return refuse("does not name its data file");
    for (const auto& [file, length] : journal.lengths)
        if (paths->find(file) == paths->end()) return refuse("has a length of a file it does not name");
    for (const JournalRange& range : journal.ranges)
        if (paths->find(range.file) == paths->end()) return refuse("has bytes of a file it does not name");
    return true;
}

}  // namespace xbase::detail
