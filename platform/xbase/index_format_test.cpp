// The on-disk layout as other FoxPro-compatible tools see it: the literal
// header bytes of a new file, files written by another tool (a small writer
// of the documented layout, here in the test) opened, walked and sought, our
// files read back by an independent reader (ours here, and a Debian-packaged
// Perl module when installed), trees out of order reported, changes of other
// tools seen, and data files changed behind a closed index told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "index_test_support.h"
#include "testkit/temp_dir.h"
#include "xbase/collation.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace xbase {
namespace {

using testing::MemorySource;

// ---- a minimal writer and reader of the documented layout -------------------------

void Le16(std::string& b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Le32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Be32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
uint32_t GetLe(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}
uint32_t GetBe32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// FoxPro's 8-byte key of a number: the double big-endian, the sign bit set
// for a positive value, every bit inverted for a negative one.
std::string NumberKey(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    bits = (bits >> 63) ? ~bits : (bits | (uint64_t{1} << 63));
    std::string k(8, '\0');
    for (int i = 0; i < 8; ++i) k[static_cast<size_t>(i)] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
    return k;
}

// The Julian day of a civil date (days since 1970-01-01 plus 2440588).
double JulianDay(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097.0 + doe - 719468 + 2440588;
}

struct RawTag {
    std::string name;
    size_t key_length;
    std::string key_expression, for_expression;
    bool descending = false;
    char fill = ' ';
    const char* collation = nullptr;                        // written at 494 when given
    std::vector<std::pair<std::string, uint32_t>> entries;  // in the tree's (ascending) order
};

struct LeafOut {
    uint32_t offset;
    std::string last_key;
    uint32_t last_recno;
};

// One compact leaf: 4-byte entries (record number 16 bits, shared and fill
// counts 8 bits each), key bytes from the page end down.
std::string Leaf(const std::vector<std::pair<std::string, uint32_t>>& entries, size_t kl, char fill, bool root,
                 uint32_t left, uint32_t right) {
    std::string p(512, '\0');
    Le16(p, 0, 2u | (root ? 1u : 0u));
    Le16(p, 2, static_cast<uint32_t>(entries.size()));
    Le32(p, 4, left);
    Le32(p, 8, right);
    Le32(p, 14, 0xFFFF);
    p[18] = static_cast<char>(0xFF);
    p[19] = static_cast<char>(0xFF);
    p[20] = 16;
    p[21] = 8;
    p[22] = 8;
    p[23] = 4;
    size_t end = 512, at = 24;
    const std::string* prev = nullptr;
    for (const auto& [key, recno] : entries) {
        size_t trail = 0;
        while (trail < kl && key[kl - 1 - trail] == fill) ++trail;
        size_t dup = 0;
        while (prev && dup < kl - trail && (*prev)[dup] == key[dup]) ++dup;
        const size_t stored = kl - dup - trail;
        end -= stored;
        p.replace(end, stored, key.substr(dup, stored));
        const uint32_t packed = recno | (static_cast<uint32_t>(dup) << 16) | (static_cast<uint32_t>(trail) << 24);
        Le32(p, at, packed);
        at += 4;
        prev = &key;
    }
    EXPECT_LE(at, end) << "test leaf overflows";
    Le16(p, 12, static_cast<uint32_t>(end - at));
    return p;
}

std::string Header(uint32_t root, size_t kl, uint8_t options, bool descending, const std::string& key,
                   const std::string& filter, const char* collation) {
    std::string h(1024, '\0');
    Le32(h, 0, root);
    Le32(h, 4, 0xFFFFFFFFu);
    Le16(h, 12, static_cast<uint32_t>(kl));
    h[14] = static_cast<char>(options);
    h[15] = 1;
    if (collation) h.replace(494, std::strlen(collation), collation);
    Le16(h, 502, descending ? 1 : 0);
    const size_t key_len = key.size() + 1;
    Le16(h, 504, static_cast<uint32_t>(key_len));
    Le16(h, 506, static_cast<uint32_t>(filter.size() + 1));
    Le16(h, 508, 0);
    Le16(h, 510, static_cast<uint32_t>(key_len));
    h.replace(512, key.size(), key);
    h.replace(512 + key_len, filter.size(), filter);
    return h;
}

// A whole compound file: header, directory leaf, then each tag's header,
// leaves of `per_leaf` entries and (past one leaf) an interior root.
std::string WriteCdx(const std::vector<RawTag>& tags, size_t per_leaf) {
    std::string file(1024 + 512, '\0');
    std::vector<std::pair<std::string, uint32_t>> directory;
    for (const RawTag& t : tags) {
        const uint32_t header_at = static_cast<uint32_t>(file.size());
        std::string name = t.name;
        name.resize(10, ' ');
        directory.emplace_back(name, header_at);
        file.append(1024, '\0');
        std::vector<LeafOut> leaves;
        const size_t n = std::max<size_t>(1, (t.entries.size() + per_leaf - 1) / per_leaf);
        const uint32_t first_leaf = static_cast<uint32_t>(file.size());
        for (size_t i = 0; i < n; ++i) {
            const auto from = t.entries.begin() + static_cast<long>(std::min(t.entries.size(), i * per_leaf));
            const auto to = t.entries.begin() + static_cast<long>(std::min(t.entries.size(), (i + 1) * per_leaf));
            const uint32_t at = first_leaf + static_cast<uint32_t>(512 * i);
            file += Leaf({from, to}, t.key_length, t.fill, n == 1, i ? at - 512 : 0xFFFFFFFFu,
                         i + 1 < n ? at + 512 : 0xFFFFFFFFu);
            if (from != to) leaves.push_back({at, (to - 1)->first, (to - 1)->second});
        }
        uint32_t root = first_leaf;
        if (n > 1) {
            root = static_cast<uint32_t>(file.size());
            std::string p(512, '\0');
            Le16(p, 0, 1);
            Le16(p, 2, static_cast<uint32_t>(leaves.size()));
            Le32(p, 4, 0xFFFFFFFFu);
            Le32(p, 8, 0xFFFFFFFFu);
            size_t at = 12;
            for (const LeafOut& l : leaves) {
                p.replace(at, t.key_length, l.last_key);
                Be32(p, at + t.key_length, l.last_recno);
                Be32(p, at + t.key_length + 4, l.offset);
                at += t.key_length + 8;
            }
            file += p;
        }
        const uint8_t options = static_cast<uint8_t>(0x60 | (t.for_expression.empty() ? 0 : 0x08));
        file.replace(
            header_at, 1024,
            Header(root, t.key_length, options, t.descending, t.key_expression, t.for_expression, t.collation));
    }
    std::sort(directory.begin(), directory.end());
    file.replace(0, 1024, Header(1024, 10, 0xE0, false, "", "", nullptr));
    file.replace(1024, 512, Leaf(directory, 10, ' ', true, 0xFFFFFFFFu, 0xFFFFFFFFu));
    return file;
}

struct RawField {
    std::string name;
    char type;
    int length;
};

// A data file as the documented layout has it, records as texts.
std::string WriteDbf(const std::vector<RawField>& fields, const std::vector<std::vector<std::string>>& rows) {
    int width = 1;
    for (const RawField& f : fields) width += f.length;
    const size_t header = 32 + 32 * fields.size() + 1;
    std::string b(header, '\0');
    b[0] = 0x03;
    b[1] = 124;
    b[2] = 1;
    b[3] = 1;
    Le32(b, 4, static_cast<uint32_t>(rows.size()));
    Le16(b, 8, static_cast<uint32_t>(header));
    Le16(b, 10, static_cast<uint32_t>(width));
    for (size_t i = 0; i < fields.size(); ++i) {
        b.replace(32 + 32 * i, fields[i].name.size(), fields[i].name);
        b[32 + 32 * i + 11] = fields[i].type;
        b[32 + 32 * i + 16] = static_cast<char>(fields[i].length);
    }
    b[header - 1] = 0x0D;
    for (const auto& row : rows) {
        b += ' ';
        for (size_t i = 0; i < fields.size(); ++i) {
            std::string v = row[i];
            if (fields[i].type == 'N') v = std::string(static_cast<size_t>(fields[i].length) - v.size(), ' ') + v;
            v.resize(static_cast<size_t>(fields[i].length), ' ');
            b += v;
        }
    }
    b += '\x1A';
    return b;
}

// An independent reader: a tag's entries in the tree's order, found through
// the directory, down the left edge and along the leaves.
struct Walked {
    std::vector<std::pair<std::string, uint32_t>> entries;
    uint8_t options = 0;
    bool descending = false;
    std::string collation;
    bool ok = false;
};

std::vector<std::pair<std::string, uint32_t>> ReadLeaves(const std::string& f, uint32_t page, size_t kl, char fill) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (int depth = 0; depth < 16 && (GetLe(f, page, 2) & 2) == 0; ++depth)
        page = GetBe32(f, page + 12 + kl + 4);  // first child
    for (int guard = 0; guard < 100000 && page != 0xFFFFFFFFu; ++guard) {
        const size_t n = GetLe(f, page + 2, 2);
        const uint32_t rec_mask = GetLe(f, page + 14, 4);
        const int dup_mask = static_cast<uint8_t>(f[page + 18]), trail_mask = static_cast<uint8_t>(f[page + 19]);
        const int rec_bits = f[page + 20], dup_bits = f[page + 21], bytes = f[page + 23];
        size_t end = page + 512;
        std::string prev;
        for (size_t i = 0; i < n; ++i) {
            uint64_t packed = 0;
            for (int b = 0; b < bytes; ++b)
                packed |= uint64_t{static_cast<uint8_t>(
                              f[page + 24 + i * static_cast<size_t>(bytes) + static_cast<size_t>(b)])}
                          << (8 * b);
            const uint32_t recno = static_cast<uint32_t>(packed) & rec_mask;
            const size_t dup = (packed >> rec_bits) & static_cast<uint64_t>(dup_mask);
            const size_t trail = (packed >> (rec_bits + dup_bits)) & static_cast<uint64_t>(trail_mask);
            const size_t stored = kl - dup - trail;
            end -= stored;
            std::string key = prev.substr(0, dup) + f.substr(end, stored) + std::string(trail, fill);
            out.emplace_back(key, recno);
            prev = key;
        }
        page = GetLe(f, page + 8, 4);
    }
    return out;
}

Walked ReadTag(const std::string& path, const std::string& tag, char fill) {
    const std::string f = testkit::ReadFileBytes(path);
    Walked w;
    std::string name = tag;
    name.resize(10, ' ');
    for (const auto& [key, at] : ReadLeaves(f, GetLe(f, 0, 4), 10, ' ')) {
        if (key != name) continue;
        const size_t kl = GetLe(f, at + 12, 2);
        w.options = static_cast<uint8_t>(f[at + 14]);
        w.descending = GetLe(f, at + 502, 2) != 0;
        w.collation = std::string(f.c_str() + at + 494);
        w.entries = ReadLeaves(f, GetLe(f, at, 4), kl, fill);
        w.ok = true;
    }
    return w;
}

std::vector<std::pair<std::string, uint32_t>> OurWalk(Tag& tag) {
    std::vector<std::pair<std::string, uint32_t>> out;
    int64_t moved = 0;
    for (int rc = tag.Top(); rc == kSeekFound && !tag.Eof(); rc = tag.Skip(1, &moved) == 0 && moved == 1 ? 0 : -1)
        out.emplace_back(tag.CurrentKey(), tag.RecordNumber());
    return out;
}

class IndexFormatTest : public testkit::TempDirTest {
protected:
    void TearDown() override { SetCollation(Collation::Identity()); }
    Engine engine;
};

// ---- the literal bytes of a new file ------------------------------------------------

TEST_F(IndexFormatTest, NewFileHeaderAndTagHeadersCarryTheDocumentedBytes) {
    MemorySource source({{"NAME", 'C', 6}, {"AMT", 'N', 4}});
    auto rec = source.Blank();
    source.Set(rec, "NAME", "b");
    source.Set(rec, "AMT", "5");
    source.Append(rec);
    auto index = IndexFile::Create(engine, source, File("h.cdx"),
                                   {{"NAME", "NAME", "", false, false},
                                    {"AMTDOWN", "AMT", "", false, true},
                                    {"ONCE", "NAME", "AMT>1", true, false}});
    ASSERT_TRUE(index);
    index.reset();
    const std::string f = testkit::ReadFileBytes(File("h.cdx"));
    ASSERT_GE(f.size(), 4096u);
    // File header: its tree is the tag directory (10-byte names), options
    // compact + compound + directory, signature 1, change counter 1.
    EXPECT_EQ(f.substr(4, 12), std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x0A\x00\xE0\x01", 12));
    // No data file behind a record source: no stamp in the reserved bytes.
    EXPECT_EQ(f.substr(256, 24), std::string(24, '\0'));
    struct Want {
        size_t at;
        std::string options_sig;  // bytes 12-15
        std::string block;        // bytes 494-511
        std::string pool;         // from 512
    };
    const Want want[] = {
        {1024, std::string("\x06\x00\x60\x01", 4),
         std::string("MACHINE\0"
                     "\x00\x00"
                     "\x05\x00"
                     "\x01\x00"
                     "\x00\x00"
                     "\x05\x00",
                     18),
         std::string("NAME\0\0", 6)},
        {2048, std::string("\x08\x00\x60\x01", 4),
         std::string("MACHINE\0"
                     "\x01\x00"
                     "\x04\x00"
                     "\x01\x00"
                     "\x00\x00"
                     "\x04\x00",
                     18),
         std::string("AMT\0\0", 5)},
        {3072, std::string("\x06\x00\x69\x01", 4),
         std::string("MACHINE\0"
                     "\x00\x00"
                     "\x05\x00"
                     "\x06\x00"
                     "\x00\x00"
                     "\x05\x00",
                     18),
         std::string("NAME\0AMT>1\0", 11)},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.at);
        EXPECT_EQ(f.substr(w.at + 4, 4), std::string("\xFF\xFF\xFF\xFF", 4));  // no free list
        EXPECT_EQ(f.substr(w.at + 12, 4), w.options_sig);
        EXPECT_EQ(f.substr(w.at + 494, 18), w.block);
        EXPECT_EQ(f.substr(w.at + 512, w.pool.size()), w.pool);
        EXPECT_EQ(GetLe(f, w.at, 4) % 512, 0u);
    }
    // The directory: one leaf, its keys the names in byte order pointing at the headers.
    const auto dir = ReadLeaves(f, GetLe(f, 0, 4), 10, ' ');
    ASSERT_EQ(dir.size(), 3u);
    EXPECT_EQ(dir[0], (std::pair<std::string, uint32_t>{"AMTDOWN   ", 2048}));
    EXPECT_EQ(dir[1], (std::pair<std::string, uint32_t>{"NAME      ", 1024}));
    EXPECT_EQ(dir[2], (std::pair<std::string, uint32_t>{"ONCE      ", 3072}));
}

// ---- another tool's files ---------------------------------------------------------------

class ForeignFileTest : public IndexFormatTest {
protected:
    const std::vector<RawField> fields{{"NAME", 'C', 10}, {"AMT", 'N', 6}, {"BORN", 'D', 8}};
    std::vector<std::vector<std::string>> rows;
    std::vector<RawTag> tags;

    // Rows as another tool would have them, and its tags built by the test's
    // own writer from its own key forms.
    void MakeFiles(int count, size_t per_leaf) {
        rows.clear();
        for (int i = 0; i < count; ++i) {
            const int y = 1950 + (i * 37) % 60, m = 1 + (i * 5) % 12, d = 1 + (i * 11) % 28;
            char born[16];
            std::snprintf(born, sizeof born, "%04d%02d%02d", y, m, d);
            std::string name = std::string(1, static_cast<char>('A' + (i * 7) % 26)) + std::to_string(i % 13);
            rows.push_back({name, std::to_string((i * 29) % 200 - 60), born});
        }
        auto entries = [&](auto key_of, auto keep) {
            std::vector<std::pair<std::string, uint32_t>> e;
            for (size_t r = 0; r < rows.size(); ++r)
                if (keep(rows[r])) e.emplace_back(key_of(rows[r]), static_cast<uint32_t>(r + 1));
            std::sort(e.begin(), e.end());
            return e;
        };
        auto all = [](const std::vector<std::string>&) { return true; };
        auto name_key = [](const std::vector<std::string>& r) {
            std::string k = r[0];
            k.resize(10, ' ');
            return k;
        };
        auto amt_key = [](const std::vector<std::string>& r) { return NumberKey(std::stod(r[1])); };
        auto born_key = [](const std::vector<std::string>& r) {
            return NumberKey(
                JulianDay(std::stoi(r[2].substr(0, 4)), std::stoi(r[2].substr(4, 2)), std::stoi(r[2].substr(6, 2))));
        };
        tags = {
            {"NAME", 10, "NAME", "", false, ' ', "MACHINE", entries(name_key, all)},
            {"NAMEDOWN", 10, "NAME", "", true, ' ', nullptr, entries(name_key, all)},
            {"AMT", 8, "AMT", "", false, '\0', nullptr, entries(amt_key, all)},
            {"BORN", 8, "BORN", "", false, '\0', "MACHINE", entries(born_key, all)},
            {"BIG", 10, "NAME", "AMT>10", false, ' ', nullptr,
             entries(name_key, [](const std::vector<std::string>& r) { return std::stod(r[1]) > 10; })},
        };
        testkit::WriteFileBytes(File("t.dbf"), WriteDbf(fields, rows));
        testkit::WriteFileBytes(File("t.cdx"), WriteCdx(tags, per_leaf));
    }

    // What our layer must walk for a tag: the tree's order, backward when descending.
    static std::vector<std::pair<std::string, uint32_t>> Expected(const RawTag& t) {
        auto e = t.entries;
        if (t.descending) std::reverse(e.begin(), e.end());
        return e;
    }
};

TEST_F(ForeignFileTest, ItsTagsOpenWalkAndSeekIncludingDescendingNumericDateAndFor) {
    for (size_t per_leaf : {size_t{30}, size_t{7}}) {  // few leaves, then many
        SCOPED_TRACE(per_leaf);
        MakeFiles(90, per_leaf);
        auto data = DataFile::Open(engine, File("t.dbf"));
        ASSERT_TRUE(data);
        auto index = IndexFile::Open(*data, File("t.cdx"));
        ASSERT_TRUE(index) << engine.error();
        ASSERT_EQ(index->Tags().size(), tags.size());
        for (const RawTag& raw : tags) {
            SCOPED_TRACE(raw.name);
            Tag* tag = index->TagByName(raw.name);
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->descending(), raw.descending);
            EXPECT_EQ(tag->filter_expression(), raw.for_expression);
            EXPECT_EQ(tag->key_length(), raw.key_length);
            const auto want = Expected(raw);
            EXPECT_EQ(OurWalk(*tag), want);
            EXPECT_EQ(tag->Count(), static_cast<int64_t>(want.size()));
            // Every key is found, on its first entry in the tag's order.
            for (size_t i = 0; i < want.size(); ++i) {
                if (i > 0 && want[i - 1].first == want[i].first) continue;
                ASSERT_EQ(tag->Seek(want[i].first), kSeekFound) << i;
                ASSERT_EQ(tag->RecordNumber(), want[i].second) << i;
            }
            // Our evaluation of each record gives the key it holds.
            RecordImage image = data->NewImage();
            ScopedImage scope(*data, image);
            for (const auto& [key, recno] : raw.entries) {
                ASSERT_EQ(data->Go(static_cast<int32_t>(recno)), 0);
                if (!tag->filter() || tag->filter()->EvaluateLogical(image.bytes.data())) {
                    ASSERT_EQ(tag->key().EvaluateKey(image.bytes.data()), key) << recno;
                }
                ASSERT_EQ(tag->SeekEntry(key, recno), kSeekFound);
            }
        }
        index.reset();
        data.reset();
    }
}

TEST_F(ForeignFileTest, OurAppendsKeepItsTreesInTheOrderItReads) {
    MakeFiles(60, 9);
    auto data = DataFile::Open(engine, File("t.dbf"));
    ASSERT_TRUE(data);
    auto index = IndexFile::Open(*data, File("t.cdx"));
    ASSERT_TRUE(index);
    const Field* name = data->FieldByName("NAME");
    const Field* amt = data->FieldByName("AMT");
    const Field* born = data->FieldByName("BORN");
    ASSERT_TRUE(name && amt && born);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(data->AppendStart(), 0);
        data->AssignText(*name, std::string(1, static_cast<char>('Z' - i % 26)) + "n" + std::to_string(i));
        data->AssignLong(*amt, (i * 13) % 90 - 30);
        data->AssignText(*born, "1999" + std::string(i % 2 ? "02" : "11") + "1" + std::to_string(i % 10));
        ASSERT_EQ(data->Append(), 0);
    }
    index.reset();
    data.reset();
    // Read back by the independent reader: every tree is ascending in
    // (key, record number) with all 80 records where they belong.
    for (const RawTag& raw : tags) {
        SCOPED_TRACE(raw.name);
        const Walked w = ReadTag(File("t.cdx"), raw.name, raw.fill);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.descending, raw.descending);
        EXPECT_TRUE(std::is_sorted(w.entries.begin(), w.entries.end()));
        if (raw.for_expression.empty()) {
            EXPECT_EQ(w.entries.size(), 80u);
        }
    }
    const Walked born_tag = ReadTag(File("t.cdx"), "BORN", '\0');
    const auto feb = NumberKey(JulianDay(1999, 2, 11));
    EXPECT_TRUE(std::count(born_tag.entries.begin(), born_tag.entries.end(), std::make_pair(feb, 62u)) == 1);
}

TEST_F(ForeignFileTest, ChangesItMakesWhileOurIndexIsOpenAreSeenAtTheNextPoll) {
    MakeFiles(30, 8);
    auto data = DataFile::Open(engine, File("t.dbf"));
    ASSERT_TRUE(data);
    auto index = IndexFile::Open(*data, File("t.cdx"));
    ASSERT_TRUE(index);
    Tag* tag = index->TagByName("NAME");
    ASSERT_EQ(OurWalk(*tag), Expected(tags[0]));
    // The other tool adds thirty records and rewrites its index; its change
    // counter stays where it was (it keeps no such thing).
    const uint32_t counter = index->change_counter();
    MakeFiles(60, 8);
    std::string bytes = testkit::ReadFileBytes(File("t.cdx"));
    Le32(bytes, 8, counter);
    testkit::WriteFileBytes(File("t.cdx"), bytes);
    ASSERT_EQ(index->Refresh(), 0);
    EXPECT_EQ(OurWalk(*tag), Expected(tags[0]));
    EXPECT_EQ(tag->Count(), 60);
}

// ---- out-of-order trees -----------------------------------------------------------------

TEST_F(ForeignFileTest, TreesOutOfOrderAreReportedNotWalkedInCircles) {
    MakeFiles(40, 8);
    const std::string good = testkit::ReadFileBytes(File("t.cdx"));
    // The NAME tag's header and leaves follow the directory page.
    const uint32_t name_header = 1024 + 512;
    const uint32_t first_leaf = name_header + 1024;
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"the last leaf points back at the first",
         [&](std::string& f) {
             const uint32_t last = first_leaf + 512 * 4;
             Le32(f, last + 8, first_leaf);
         }},
        {"two leaves swapped in the chain",
         [&](std::string& f) {
             // first -> third -> second -> fourth: keys go back at the third's end.
             Le32(f, first_leaf + 8, first_leaf + 1024);
             Le32(f, first_leaf + 1024 + 8, first_leaf + 512);
             Le32(f, first_leaf + 512 + 8, first_leaf + 1536);
         }},
        {"an interior page that is its own child",
         [&](std::string& f) {
             const uint32_t root = GetLe(f, name_header, 4);
             Be32(f, root + 12 + 10 + 4, root);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = good;
        c.damage(f);
        testkit::WriteFileBytes(File("t.cdx"), f);
        auto data = DataFile::Open(engine, File("t.dbf"));
        ASSERT_TRUE(data);
        auto index = IndexFile::Open(*data, File("t.cdx"));
        ASSERT_TRUE(index);
        Tag* tag = index->TagByName("NAME");
        int64_t moved = 0;
        int rc = tag->Top();
        int steps = 0;
        for (; rc >= 0 && !tag->Eof() && steps < 1000; ++steps) {
            rc = tag->Skip(1, &moved);
            if (rc == 0 && moved == 0) break;
        }
        const int64_t count = tag->Count();
        const int down = tag->Skip(-100, &moved);
        EXPECT_LT(steps, 1000) << "walked in circles";
        EXPECT_TRUE(rc == kErrIndexDamage || count == kErrIndexDamage || down == kErrIndexDamage)
            << rc << " " << count << " " << down;
    }
}

// ---- collated text keys -----------------------------------------------------------------

TEST_F(IndexFormatTest, TextKeysUnderACollationAreStoredInByteOrderAndTheCollationNamed) {
    Collation col = testing::MixedCollation();
    col.name = "TESTCOL";
    SetCollation(col);
    MemorySource source({{"NAME", 'C', 6}, {"AMT", 'N', 4}});
    const char* names[] = {"b", "A", "a", "B", "1", "!x", " a", "c"};
    for (const char* n : names) {
        auto rec = source.Blank();
        source.Set(rec, "NAME", n);
        source.Set(rec, "AMT", std::to_string(std::strlen(n)));
        source.Append(rec);
    }
    auto index = IndexFile::Create(engine, source, File("c.cdx"), {{"NAME", "NAME", ""}, {"AMT", "AMT", ""}});
    ASSERT_TRUE(index);
    Tag* tag = index->TagByName("NAME");
    EXPECT_EQ(tag->collation(), "TESTCOL");
    EXPECT_EQ(index->TagByName("AMT")->collation(), "MACHINE");
    // Our walk is by rank; a reader in byte order sees the same records in
    // the same order, and the stored bytes are the weights of the texts.
    const auto ours = OurWalk(*tag);
    const KeyWeights& w = CurrentKeyWeights();
    // The maintenance check compares the stored (weighted) keys with the records.
    std::string description;
    EXPECT_EQ(index->Check(&description), 0) << description;
    index.reset();
    // Readers pad a leaf's keys back with blanks, whatever the collation.
    const Walked theirs = ReadTag(File("c.cdx"), "NAME", ' ');
    ASSERT_TRUE(theirs.ok);
    EXPECT_EQ(theirs.collation, "TESTCOL");
    ASSERT_EQ(theirs.entries.size(), ours.size());
    EXPECT_TRUE(std::is_sorted(theirs.entries.begin(), theirs.entries.end()));
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(theirs.entries[i].second, ours[i].second) << i;
        std::string weighted = ours[i].first;
        for (char& c : weighted) c = static_cast<char>(w.to_key[static_cast<uint8_t>(c)]);
        EXPECT_EQ(theirs.entries[i].first, weighted) << i;
        if (i > 0) {
            EXPECT_LE(CompareKeyTexts(ours[i - 1].first, ours[i].first), 0) << i;
        }
    }
    // Opened again under the same tables it seeks by text; under others it
    // is reported for a rebuild, not read in the wrong order.
    index = IndexFile::Open(engine, source, File("c.cdx"));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->TagByName("NAME")->Seek("!x"), kSeekFound);
    EXPECT_EQ(index->TagByName("NAME")->RecordNumber(), 6u);
    index.reset();
    SetCollation(Collation::Identity());
    EXPECT_FALSE(IndexFile::Open(engine, source, File("c.cdx")));
    EXPECT_EQ(engine.error(), kErrIndexLayout);
    col.name = "OTHER";
    SetCollation(col);
    engine.ClearError();
    EXPECT_FALSE(IndexFile::Open(engine, source, File("c.cdx")));
    EXPECT_EQ(engine.error(), kErrIndexLayout);
}

// A tag whose keys hold only characters the collation ranks in byte order
// (ids, codes) is stored in byte order with its keys as they are, so other
// tools seek it by text; one whose characters it ranks otherwise, or any
// text, keeps the collation.
TEST_F(IndexFormatTest, TagsOfCodesRankedInByteOrderAreStoredInByteOrder) {
    SetCollation([] {
        Collation col = testing::MixedCollation();
        col.name = "TESTCOL";
        return col;
    }());
    MemorySource source({{"ID", 'C', 6}});
    const char* ids[] = {"BG", "AC", "ZA", "QB", "AA", "CZ"};
    for (const char* id : ids) {
        auto rec = source.Blank();
        source.Set(rec, "ID", id);
        source.Append(rec);
    }
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct Case {
        const char* tag;
        std::string alphabet;
        const char* collation;
    };
    const Case cases[] = {
        {"CODE", upper, "MACHINE"},
        {"IDS", upper + "0123456789", "TESTCOL"},  // digits rank after the letters here
        {"CASES", "aB", "TESTCOL"},                // a A b B: 'B' before 'a' in bytes only
        {"ANY", "", "TESTCOL"},
    };
    std::vector<TagSpec> specs;
    for (const Case& c : cases) {
        TagSpec spec{c.tag, "ID", ""};
        spec.alphabet = c.alphabet;
        specs.push_back(spec);
    }
    auto index = IndexFile::Create(engine, source, File("k.cdx"), specs);
    ASSERT_TRUE(index);
    for (const Case& c : cases) EXPECT_EQ(index->TagByName(c.tag)->collation(), c.collation) << c.tag;
    const auto ours = OurWalk(*index->TagByName("CODE"));
    EXPECT_EQ(ours, OurWalk(*index->TagByName("ANY")));  // the same order either way
    index.reset();
    const Walked theirs = ReadTag(File("k.cdx"), "CODE", ' ');
    ASSERT_TRUE(theirs.ok);
    EXPECT_EQ(theirs.collation, "MACHINE");
    EXPECT_EQ(theirs.entries, ours);  // the texts themselves
    index = IndexFile::Open(engine, source, File("k.cdx"));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->TagByName("CODE")->Seek("AA"), kSeekFound);
    EXPECT_EQ(index->TagByName("CODE")->RecordNumber(), 5u);
}

TEST_F(IndexFormatTest, AFileOfTheEarlierLayoutIsReportedApart) {
    MemorySource source({{"NAME", 'C', 6}});
    source.Append(source.Blank());
    ASSERT_TRUE(IndexFile::Create(engine, source, File("o.cdx"), {{"NAME", "NAME", ""}}));
    std::string f = testkit::ReadFileBytes(File("o.cdx"));
    f[14] = 0x60;  // the earlier layout's file header lacked the directory bit
    testkit::WriteFileBytes(File("o.cdx"), f);
    EXPECT_FALSE(IndexFile::Open(engine, source, File("o.cdx")));
    EXPECT_EQ(engine.error(), kErrIndexLayout);
}

// ---- data files changed behind a closed index -------------------------------------------

TEST_F(IndexFormatTest, TheOpenTellsADataFileChangedWhileItsIndexWasClosed) {
    const std::vector<FieldSpec> fields = {{"NAME", 'C', 8, 0}};
    auto reopen = [&](bool check) {
        auto data = DataFile::Open(engine, File("d.dbf"));
        EXPECT_TRUE(data);
        IndexOptions options;
        options.check_data = check;
        engine.ClearError();
        auto index = IndexFile::Open(*data, File("d.cdx"), options);
        const int error = engine.error();
        index.reset();
        data.reset();
        engine.ClearError();
        return error;
    };
    {
        auto data = DataFile::Create(engine, File("d.dbf"), fields);
        ASSERT_TRUE(data);
        auto index = IndexFile::Create(*data, File("d.cdx"), {{"NAME", "NAME", ""}});
        ASSERT_TRUE(index);
        for (const char* n : {"one", "two"}) {
            data->AppendStart();
            data->AssignText(data->Fields()[0], n);
            ASSERT_EQ(data->Append(), 0);
        }
    }
    EXPECT_EQ(reopen(true), 0);  // closed in order: nothing changed
    // A copy of both files (new times, a moment apart) is no change either.
    const std::string dbf = testkit::ReadFileBytes(File("d.dbf")), cdx = testkit::ReadFileBytes(File("d.cdx"));
    testkit::WriteFileBytes(File("d.dbf"), dbf);
    testkit::WriteFileBytes(File("d.cdx"), cdx);
    EXPECT_EQ(reopen(true), 0);
    {  // another program appends a record with no index open
        auto data = DataFile::Open(engine, File("d.dbf"));
        data->AppendStart();
        data->AssignText(data->Fields()[0], "three");
        ASSERT_EQ(data->Append(), 0);
    }
    EXPECT_EQ(reopen(true), kErrIndexStale);
    EXPECT_EQ(reopen(false), 0);
    // Rewritten, and an edit in place well after the index was last written.
    testkit::WriteFileBytes(File("d.dbf"), dbf);
    EXPECT_EQ(reopen(true), 0);
    std::string edited = dbf;
    edited[edited.size() - 2 - 8] = '*';  // the second record deleted
    testkit::WriteFileBytes(File("d.dbf"), edited);
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, File("d.dbf").c_str(), later, 0), 0);
    EXPECT_EQ(reopen(true), kErrIndexStale);
}

// ---- an independent reader from Debian: Perl's XBase::Index -----------------------------

bool HavePerlXBase() { return std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") == 0; }

TEST_F(IndexFormatTest, ThePerlXBaseModuleReadsEveryTagAsWeWalkIt) {
    if (!HavePerlXBase()) GTEST_SKIP() << "perl or its XBase::Index module (Debian: libdbd-xbase-perl) is missing";
    const std::vector<FieldSpec> fields = {{"NAME", 'C', 12, 0}, {"CITY", 'C', 10, 0}, {"AMT", 'N', 5, 0}};
    std::vector<TagSpec> specs = {{"NAME", "UPPER(NAME)", ""},
                                  {"CITYNAME", "CITY+NAME", ".NOT.DELETED()"},
                                  {"AMT", "AMT", ""},
                                  {"NAMEDOWN", "NAME", "", false, true}};
    {
        auto data = DataFile::Create(engine, File("p.dbf"), fields);
        ASSERT_TRUE(data);
        auto index = IndexFile::Create(*data, File("p.cdx"), specs);
        ASSERT_TRUE(index);
        for (int i = 0; i < 700; ++i) {
            data->AppendStart();
            data->AssignText(data->Fields()[0], "n" + std::to_string((i * 7919) % 1000));
            data->AssignText(data->Fields()[1], std::string(1, static_cast<char>('a' + i % 7)) + "town");
            data->AssignLong(data->Fields()[2], (i * 31) % 500 - 100);
            ASSERT_EQ(data->Append(), 0);
        }
    }
    const std::string script = File("walk.pl");
    {
        std::ofstream out(script);
        out << "use strict; use XBase::Index;\n"
               "my ($file, $tag, $type) = @ARGV;\n"
               "my $index = new XBase::Index $file, 'tag' => $tag, 'type' => $type or die XBase::Index->errstr;\n"
               "$index->prepare_select;\n"
               "while (my ($key, $recno) = $index->fetch) { print \"$recno\\n\"; }\n";
    }
    auto data = DataFile::Open(engine, File("p.dbf"));
    auto index = IndexFile::Open(*data, File("p.cdx"));
    ASSERT_TRUE(index);
    for (const TagSpec& spec : specs) {
        SCOPED_TRACE(spec.name);
        const std::string listing = File(spec.name + ".txt");
        const char* type = spec.key == "AMT" ? " N" : " C";
        const std::string command = "perl " + script + " " + File("p.cdx") + " " + spec.name + type + " > " + listing;
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(listing);
        std::vector<uint32_t> theirs;
        for (uint32_t r; in >> r;) theirs.push_back(r);
        std::vector<uint32_t> ours;
        for (const auto& e : OurWalk(*index->TagByName(spec.name))) ours.push_back(e.second);
        // It walks the tree in its stored order; a descending tag is ours backward.
        if (spec.descending) std::reverse(ours.begin(), ours.end());
        EXPECT_EQ(theirs.size(), 700u);
        EXPECT_EQ(theirs, ours);
    }
}

// Every key of every text tag, under the byte order and under a collation,
// is sought by the module (in the form it holds a leaf's keys: the trailing
// pad dropped) and lands on the first entry of that key, as ours does; the
// key it finds, padded with blanks as other tools pad it, is ours.
TEST_F(IndexFormatTest, ThePerlXBaseModuleSeeksEveryKeyOfEveryTextTag) {
    if (!HavePerlXBase()) GTEST_SKIP() << "perl or its XBase::Index module (Debian: libdbd-xbase-perl) is missing";
    Collation col = testing::MixedCollation();
    col.name = "TESTCOL";
    // A blank's weight is not a blank here ('#' takes that place), so the
    // leaves' pad and a key's own fill differ.
    std::swap(col.rank[' '], col.rank['#']);
    const std::vector<FieldSpec> fields = {{"NAME", 'C', 12, 0}, {"CODE", 'C', 6, 0}};
    const std::vector<TagSpec> specs = {{"NAME", "NAME", ""}, {"UNAME", "UPPER(NAME)+CODE", ""}, {"CODE", "CODE", ""}};
    const std::string script = File("seek.pl");
    {
        std::ofstream out(script);
        out << "use strict; use XBase::Index;\n"
               "my ($file, $tag, $len, $keys) = @ARGV;\n"
               "my $index = new XBase::Index $file, 'tag' => $tag, 'type' => 'C' or die XBase::Index->errstr;\n"
               "open(my $in, '<', $keys) or die;\n"
               "while (my $hex = <$in>) {\n"
               "  chomp $hex; my $key = pack('H*', $hex); $key =~ s/ +$//;\n"
               "  $index->prepare_select_eq($key) or die XBase::Index->errstr;\n"
               "  my ($k, $r) = $index->fetch; $k .= ' ' x ($len - length $k);\n"
               "  print defined $r ? $r . ' ' . unpack('H*', $k) . \"\\n\" : \"0 none\\n\";\n"
               "}\n";
    }
    for (bool collated : {false, true}) {
        SCOPED_TRACE(collated ? "collated" : "byte order");
        SetCollation(collated ? col : Collation::Identity());
        const std::string base = collated ? "sc" : "sm";
        auto data = DataFile::Create(engine, File(base + ".dbf"), fields);
        ASSERT_TRUE(data);
        auto index = IndexFile::Create(*data, File(base + ".cdx"), specs);
        ASSERT_TRUE(index);
        const char* stems[] = {"ab", "Ab", "a b", "b", "B-1", "x#", "ab c", "zz", "1a"};
        for (int i = 0; i < 300; ++i) {
            data->AppendStart();
            std::string name = stems[i % 9];
            if (i % 4) name += std::to_string(i % 17);
            if (i % 11 == 0) name += "#";
            data->AssignText(data->Fields()[0], name);
            data->AssignText(data->Fields()[1], "C" + std::to_string((i * 13) % 40));
            ASSERT_EQ(data->Append(), 0);
        }
        ASSERT_EQ(index->Flush(), 0);
        const KeyWeights& w = CurrentKeyWeights();
        for (const TagSpec& spec : specs) {
            SCOPED_TRACE(spec.name);
            Tag* tag = index->TagByName(spec.name);
            EXPECT_EQ(tag->collation(), collated ? "TESTCOL" : "MACHINE");
            std::vector<uint32_t> want;
            std::vector<std::string> want_keys;
            const std::string keys = File(base + spec.name + ".keys");
            {
                std::ofstream out(keys);
                std::string last;
                for (const auto& [text, recno] : OurWalk(*tag)) {
                    std::string stored = text;
                    for (char& c : stored) c = static_cast<char>(w.to_key[static_cast<uint8_t>(c)]);
                    if (!want.empty() && stored == last) continue;
                    last = stored;
                    want.push_back(recno);
                    std::string hex;
                    static const char kHex[] = "0123456789abcdef";
                    for (char c : stored) hex += {kHex[static_cast<uint8_t>(c) >> 4], kHex[c & 15]};
                    want_keys.push_back(hex);
                    out << hex << "\n";
                }
            }
            ASSERT_GT(want.size(), 20u);
            const std::string listing = File(base + spec.name + ".txt");
            const std::string command = "perl " + script + " " + File(base + ".cdx") + " " + spec.name + " " +
                                        std::to_string(tag->key_length()) + " " + keys + " > " + listing;
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::ifstream in(listing);
            std::vector<uint32_t> theirs;
            std::vector<std::string> their_keys;
            uint32_t r;
            for (std::string k; in >> r >> k;) {
                theirs.push_back(r);
                their_keys.push_back(k);
            }
            EXPECT_EQ(theirs, want);
            EXPECT_EQ(their_keys, want_keys);
        }
    }
}

// Records another tool edits and deletes in place (Perl's XBase module, in
// a process of its own) while our index is open, at once after our last
// write: the next refresh tells the index stale, a reindex takes them in,
// and the module walks our rebuilt tags as we do.
TEST_F(IndexFormatTest, RecordsThePerlModuleEditsAndDeletesInPlaceAreToldAtTheNextRefresh) {
    if (!HavePerlXBase()) GTEST_SKIP() << "perl or its XBase module (Debian: libdbd-xbase-perl) is missing";
    auto data = DataFile::Create(engine, File("e.dbf"), {{"NAME", 'C', 12, 0}});
    ASSERT_TRUE(data);
    auto index = IndexFile::Create(*data, File("e.cdx"), {{"NAME", "NAME", ".NOT.DELETED()"}});
    ASSERT_TRUE(index);
    for (int i = 0; i < 6; ++i) {
        data->AppendStart();
        data->AssignText(data->Fields()[0], "n" + std::to_string(i));
        ASSERT_EQ(data->Append(), 0);
    }
    ASSERT_EQ(index->Refresh(), 0);
    const std::string edit = File("edit.pl");
    {
        std::ofstream out(edit);
        out << "use strict; use XBase;\n"
               "my $t = new XBase $ARGV[0] or die XBase->errstr;\n"
               "$t->delete_record(1) or die $t->errstr;\n"
               "$t->update_record_hash(3, 'NAME' => 'a3') or die $t->errstr;\n"
               "$t->close;\n";
    }
    ASSERT_EQ(std::system(("perl " + edit + " " + File("e.dbf")).c_str()), 0);
    EXPECT_EQ(index->Refresh(), kErrIndexStale);
    ASSERT_EQ(data->LockAll(), 0);
    ASSERT_EQ(index->Reindex(), 0);
    ASSERT_EQ(data->UnlockFileLock(), 0);
    EXPECT_EQ(index->Refresh(), 0);
    std::vector<uint32_t> ours;
    for (const auto& e : OurWalk(*index->TagByName("NAME"))) ours.push_back(e.second);
    EXPECT_EQ(ours, (std::vector<uint32_t>{4, 1, 3, 5, 6}));
    const std::string walk = File("walk.pl"), listing = File("walk.txt");
    {
        std::ofstream out(walk);
        out << "use strict; use XBase::Index;\n"
               "my $index = new XBase::Index $ARGV[0], 'tag' => 'NAME', 'type' => 'C' or die XBase::Index->errstr;\n"
               "$index->prepare_select;\n"
               "while (my ($key, $recno) = $index->fetch) { print \"$recno\\n\"; }\n";
    }
    index.reset();
    data.reset();
    ASSERT_EQ(std::system(("perl " + walk + " " + File("e.cdx") + " > " + listing).c_str()), 0);
    std::ifstream in(listing);
    std::vector<uint32_t> theirs;
    for (uint32_t r; in >> r;) theirs.push_back(r);
    EXPECT_EQ(theirs, ours);
}

}  // namespace
}  // namespace xbase
