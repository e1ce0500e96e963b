/*
 * Supplies what an index test needs without a data file: record images held in memory, a collation
 * that disagrees with byte order, the driver's table and tag definitions, and random field text.
 * The fields of a TableDef go to the MemorySource constructor, which fixes the record layout. A
 * record then starts as Blank, is filled field by field with Set and gets its number from Append.
 * Index code reads it back through the RecordSource overrides, while the tags supply the key
 * expressions and filters to evaluate on it.
 */
#pragma once
// Test helpers for the index half: an in-memory record source and the tag
// tables of every table the driver keeps.
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "xbase/collation.h"
#include "xbase/index.h"

namespace xbase::testing {

// Records in memory, in the data file's image layout (deletion byte first).
class MemorySource final : public RecordSource {
public:
    // Order matters in a list of these, since a field's place in the record follows from the
    // lengths before it. The tables below leave decimals out and so get 0.
    struct FieldDef {
        std::string name;
        char type;
        uint32_t length;
        uint32_t decimals = 0;
    };
    explicit MemorySource(const std::vector<FieldDef>& fields) {
        // Offset 0 is the deletion byte, so fields start at 1. The four 12-byte fields of
        // "history" land at 1, 13, 25 and 37, and the width ends as 49, deletion byte included.
        uint32_t offset = 1;
        for (const FieldDef& f : fields) {
            layout_.fields.push_back(ExprField{f.name, f.type, offset, f.length, f.decimals});
            offset += f.length;
        }
        layout_.width = offset;
    }
    const RecordLayout& layout() override { return layout_; }
    int32_t Count() override { return static_cast<int32_t>(records_.size()); }
    int Read(int32_t recno, uint8_t* out) override {
        // Record numbers count from 1: with three records, 0 and 4 are refused and the caller's
        // buffer stays untouched. A valid read copies the full layout width, so both the buffer
        // and the stored record must be at least that long.
        if (recno < 1 || recno > Count()) return kErrRecordNumber;
        std::memcpy(out, records_[static_cast<size_t>(recno - 1)].data(), layout_.width);
        return 0;
    }

    // The blank in the first byte marks the record as not deleted, so a new record passes a
    // .NOT.DELETED() filter until that byte is changed.
    std::vector<uint8_t> Blank() const { return std::vector<uint8_t>(layout_.width, ' '); }
    // The field must be one of the layout's, because the result of Find serves directly as the
    // index. The record must have the full width, as one from Blank has.
    void Set(std::vector<uint8_t>& rec, const std::string& field, const std::string& value) const {
        const ExprField& f = layout_.fields[static_cast<size_t>(layout_.Find(field))];
        // Cutting first keeps the subtraction below from wrapping around. In a 6-byte 'N' field
        // "15" becomes four blanks and "15", while "1234567" keeps its first six characters; other
        // types are padded on the right.
        std::string v = value.substr(0, f.length);
        if (f.type == 'N')
            v = std::string(f.length - v.size(), ' ') + v;
        else
            v.resize(f.length, ' ');
        std::memcpy(rec.data() + f.offset, v.data(), f.length);
    }
    // Stores a copy, so the caller can go on changing its buffer for the next record. The count
    // after the push is also the new record's number.
    int32_t Append(const std::vector<uint8_t>& rec) {
        records_.push_back(rec);
        return Count();
    }
    // Gives the stored image itself, for changing a record or its deletion byte in place. The
    // number must be from 1 to Count(), and a later Append may move the records and leave the
    // reference dangling.
    std::vector<uint8_t>& At(int32_t recno) { return records_[static_cast<size_t>(recno - 1)]; }

private:
    RecordLayout layout_;
    std::vector<std::vector<uint8_t>> records_;
};

// A collation unlike the byte order: letters ordered a A b B ..., digits
// after letters, byte 31 ranking 1, and upper-casing of a-z and some
// Windows-1252 letters.
inline Collation MixedCollation() {
    // Lists every byte value once, in sorting order; a byte's position becomes its rank. Bytes 0
    // and 31 come first, the other 64 ASCII characters that are not letters or digits take 2 to
    // 65, letters 66 to 117 and digits 118 to 127. Bytes from 0x80 up therefore keep their own
    // value as rank.
    std::vector<int> order;
    order.push_back(0);
    order.push_back(31);
    for (int c = 1; c < 256; ++c) {
        if (c == 31 || std::isalnum(c)) continue;
        if (c >= 0x80) continue;
        order.push_back(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        order.push_back(c);
        // In ASCII a capital lies 32 below its small letter, so 'a' gets 66, 'A' 67 and 'b' 68.
        order.push_back(c - 32);
    }
    for (int c = '0'; c <= '9'; ++c) order.push_back(c);
    for (int c = 0x80; c < 256; ++c) order.push_back(c);
    Collation col = Collation::Identity();
    for (size_t i = 0; i < order.size(); ++i) col.rank[static_cast<size_t>(order[i])] = static_cast<uint8_t>(i);
    col.rank[31] = 1;
    col.upper[0xE9] = 0xC9;  // e acute
    col.upper[0xFC] = 0xDC;  // u umlaut
    return col;
}

// The tables' fields as the driver lays them out (only the fields the tags name,
// plus a filler), and their tags with the key expressions and filters.
struct TableDef {
    std::string name;
    std::vector<MemorySource::FieldDef> fields;
    std::vector<TagSpec> tags;
};

inline std::vector<TableDef> DriverTables() {
    // The lambda gives every tag the same two closing false values, so the tags differ only in
    // name, key and filter.
    auto tag = [](const char* n, const char* k, const char* f) { return TagSpec{n, k, f, false, false}; };
    const char* live = ".NOT.DELETED()";
    std::vector<TableDef> t;
    // In xBase expressions '-' joins strings but moves the left one's trailing blanks to the end,
    // so the key keeps its width while '\x1F' directly follows the text. That byte sorts below the
    // blank and the letters, which puts "JON" before "JON SMITH" whatever the next part holds.
    // Closing with UNIQUE_ID separates records whose text is equal.
    t.push_back(
        {"contact",
         {{"UNIQUE_ID", 'C', 12},
          {"CTIME", 'C', 6},
          {"ETIME", 'C', 6},
          {"PUB_STATUS", 'N', 1},
          {"USER", 'C', 12},
          {"COMPANY", 'C', 70},
          {"NAME", 'C', 80},
          {"CITY", 'C', 40},
          {"STATE", 'C', 20},
          {"ZIP", 'C', 12},
          {"IDSTATUS", 'C', 20},
          {"PHONE", 'C', 42},
          {"FNAME", 'C', 40},
          {"LNAME", 'C', 50}},
         {tag("01COMPANY",
              "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-UPPER(SUBSTR(LNAME,1,70))-'\x1F'-UPPER(SUBSTR(FNAME,1,70))-'\x1F'-"
              "STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("02L_NAME",
              "UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- "
              "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("03F_NAME",
              "UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- "
              "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("04CITY",
              "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("05STATE",
              "UPPER(SUBSTR(STATE,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
              "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("06ZIP",
              "UPPER(SUBSTR(ZIP,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
              "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("07PHONE", "SUBSTR(PHONE,1,19) -'\x1F'- UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("08STATUS",
              "UPPER(SUBSTR(IDSTATUS,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70)) -'\x1F'- "
              "UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("09PRIVATE", "USER+UNIQUE_ID", ".NOT.DELETED().AND.PUB_STATUS>1"),
          tag("10FAST_NM", "UNIQUE_ID+STR(PUB_STATUS,1,0)+SUBSTR(NAME,1,100)", live), tag("45RECID", "UNIQUE_ID", live),
          tag("46DEL_REC", "UNIQUE_ID", "DELETED()")}});
    // 03START3 repeats the key of 01START1 and differs only in its filter, so its entries are a
    // subset of the other's. TYPE is two digits wide, yet some keys format it with STR(TYPE,1,0),
    // so values from 10 up do not fit there.
    t.push_back(
        {"activity",
         {{"UNIQUE_ID", 'C', 12},
          {"TYPE", 'N', 2},
          {"PRIORITY", 'N', 1},
          {"START_TIME", 'C', 12},
          {"END_TIME", 'C', 12},
          {"SCHEDL_FOR", 'C', 12},
          {"GROUPID", 'C', 12},
          {"CLEARED", 'N', 1},
          {"TM_STATUS", 'N', 1},
          {"TDURATION", 'N', 6}},
         {tag("01START1", "START_TIME+STR(PRIORITY,1,0)+END_TIME+STR(TYPE,1,0)+STR(CLEARED,1,0)+STR(TM_STATUS,1,0)",
              live),
          tag("02START2", "START_TIME+STR(TYPE,2,0)+END_TIME", live),
          tag("03START3", "START_TIME+STR(PRIORITY,1,0)+END_TIME+STR(TYPE,1,0)+STR(CLEARED,1,0)+STR(TM_STATUS,1,0)",
              ".NOT.DELETED().AND.TDURATION>1440"),
          tag("04PRIOR", "STR(PRIORITY,1,0)+START_TIME+END_TIME", live),
          tag("05TYPE", "STR(TYPE,2,0)+START_TIME+END_TIME", live),
          tag("06NO_CLR", "START_TIME+STR(PRIORITY,1,0)+STR(TYPE,1,0)+STR(TM_STATUS,1,0)+END_TIME",
              ".NOT.DELETED().AND.CLEARED<1"),
          tag("07For", "SCHEDL_FOR", live), tag("08End", "END_TIME", live), tag("09Group", "GROUPID", live),
          tag("45RECID", "UNIQUE_ID", live), tag("46DEL_REC", "UNIQUE_ID", "DELETED()")}});
    // These keys join whole fixed-width fields with '+', which keeps the blanks. USER_TIME thus
    // always starts at byte 12 of the 24-byte key and orders the entries within one CONTACTID or
    // GROUPID.
    t.push_back({"history",
                 {{"UNIQUE_ID", 'C', 12}, {"USER_TIME", 'C', 12}, {"CONTACTID", 'C', 12}, {"GROUPID", 'C', 12}},
                 {tag("01CONTACT", "CONTACTID+USER_TIME", live), tag("02GROUP", "GROUPID+USER_TIME", live),
                  tag("03U_TIME", "USER_TIME", live), tag("45RECID", "UNIQUE_ID", live),
                  tag("46DEL_REC", "UNIQUE_ID", "DELETED()")}});
    // No tag here selects deleted records, so a deleted one belongs to no tag of this table.
    t.push_back({"email",
                 {{"UNIQUE_ID", 'C', 12}, {"CARRIER", 'C', 20}, {"PRM_STATUS", 'N', 1}, {"CONTACTID", 'C', 12}},
                 {tag("01CONTACT", "CONTACTID+STR(PRM_STATUS,1,0)", live),
                  tag("02CARRIER", "CARRIER+STR(PRM_STATUS,1,0)", live), tag("03PSTATUS", "STR(PRM_STATUS,1,0)", live),
                  tag("45RECID", "UNIQUE_ID", live)}});
    // 01G_NAME takes all 170 bytes of GRP_NAME, the longest field in these tables, while the other
    // tags that use it stop at 100. PRIORITY is text here, unlike the numeric field of that name
    // in "activity".
    t.push_back(
        {"group",
         {{"UNIQUE_ID", 'C', 12},
          {"PUB_STATUS", 'N', 1},
          {"USER", 'C', 12},
          {"GRP_NAME", 'C', 170},
          {"CITY", 'C', 40},
          {"STATE", 'C', 20},
          {"PRIORITY", 'C', 10}},
         {tag("01G_NAME", "UPPER(SUBSTR(GRP_NAME,1,170))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID", live),
          tag("02CITY",
              "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(GRP_NAME,1,100))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("03STATE",
              "UPPER(SUBSTR(STATE,1,70)) -'\x1F'- UPPER(SUBSTR(GRP_NAME,1,100))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("06PRIOR", "UPPER(PRIORITY) -'\x1F'- UPPER(SUBSTR(GRP_NAME,1,100))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
              live),
          tag("09PRIVATE", "USER+UNIQUE_ID", ".NOT.DELETED().AND.PUB_STATUS>1"), tag("45RECID", "UNIQUE_ID", live),
          tag("46DEL_REC", "UNIQUE_ID", "DELETED()")}});
    // The TYPE filters divide the live records among pairs of tags. A live record of type '0' is
    // in the first two only, once under FIELD2+FIELD1 and once under FIELD1+FIELD2, so it can be
    // found from either side. With no UNIQUE_ID field, 46DEL_REC has a one-byte key that deleted
    // records of one type share.
    t.push_back({"relation",
                 {{"CTIME", 'C', 6},
                  {"ETIME", 'C', 6},
                  {"TYPE", 'C', 1},
                  {"FIELD1", 'C', 12},
                  {"FIELD2", 'C', 12},
                  {"TIME", 'C', 12},
                  {"TIME2", 'C', 12}},
                 {tag("01GRP_CONT", "FIELD2+FIELD1", ".NOT.DELETED().AND.TYPE='0'"),
                  tag("02CONT_GRP", "FIELD1+FIELD2", ".NOT.DELETED().AND.TYPE='0'"),
                  tag("03CONT_ACT", "FIELD1+FIELD2", ".NOT.DELETED().AND.TYPE='1'"),
                  tag("04ACT_CONT", "FIELD2+FIELD1", ".NOT.DELETED().AND.TYPE='1'"),
                  tag("05GRP_ACT", "FIELD1+FIELD2", ".NOT.DELETED().AND.TYPE='2'"),
                  tag("06ACT_GRP", "FIELD2+FIELD1", ".NOT.DELETED().AND.TYPE='2'"),
                  tag("07ALARM1", "FIELD1+TIME+FIELD2+TIME2", ".NOT.DELETED().AND.TYPE='3'"),
                  tag("08ALARM2", "FIELD2+FIELD1+TIME+TIME2", ".NOT.DELETED().AND.TYPE='3'"),
                  tag("46DEL_REC", "TYPE", "DELETED()")}});
    // The key expression has blanks around '+', which are part of its syntax and not of the
    // 13-byte key.
    t.push_back(
        {"tlog",
         {{"GROUP", 'C', 1}, {"TYPE", 'C', 1}, {"TIME", 'C', 4}, {"UNIQUE_ID", 'C', 12}, {"SECONDARY", 'C', 24}},
         {tag("TLINDEX", "GROUP + UNIQUE_ID", live)}});
    return t;
}

// Random field text: words from a small vocabulary (so keys repeat and share
// prefixes), mixed case, some accented letters, sometimes blank.
inline std::string RandomText(std::mt19937& rng, size_t max_length) {
    // The accented words use 0xE9 and 0xFC, the two bytes MixedCollation gives an upper case
    // explicitly. The same word in several cases gives keys that differ only until upper-cased.
    static const char* words[] = {"smith",   "Smith", "SMITH", "jones", "Jon",       "a",       "\xE9tude", "M\xFCller",
                                  "o'brien", "Zed",   "zed",   "acme",  "Acme Corp", "12 main", "",         "x"};
    std::string s;
    // Draws 0, 1 or 2 words, so about a third of the results are empty. The text depends only on
    // the generator's state, and a fixed seed repeats it.
    const int n = static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) {
        // An empty first word adds no leading blank, but an empty second one leaves a trailing
        // blank, as in "smith ".
        if (!s.empty()) s += ' ';
        s += words[rng() % (sizeof words / sizeof *words)];
    }
    if (s.size() > max_length) s.resize(max_length);
    return s;
}

}  // namespace xbase::testing
