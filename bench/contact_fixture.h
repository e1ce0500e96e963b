#pragma once
// The contact-like table the engine benchmarks share: the 600-byte record
// layout, the twelve contact tags and SQLite's equivalent indexes, and
// contacts made from small vocabularies so that keys repeat in their first
// parts as real lists do.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "xbase/data_file.h"
#include "xbase/index.h"

namespace bench_contacts {

struct Column {
    const char* name;
    char type;
    int length;
};
// 599 bytes of fields plus the deletion byte.
inline const std::vector<Column> kLayout = {
    {"UNIQUE_ID", 'C', 12}, {"CTIME", 'C', 6},  {"ETIME", 'C', 6},  {"PUB_STATUS", 'N', 1}, {"USER", 'C', 12},
    {"COMPANY", 'C', 70},   {"NAME", 'C', 80},  {"CITY", 'C', 40},  {"STATE", 'C', 20},     {"ZIP", 'C', 12},
    {"IDSTATUS", 'C', 20},  {"PHONE", 'C', 42}, {"FNAME", 'C', 40}, {"LNAME", 'C', 50},     {"NOTES", 'C', 148},
};

inline const char* const kLive = ".NOT.DELETED()";
inline const std::vector<xbase::TagSpec> kTags = {
    {"01COMPANY",
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-UPPER(SUBSTR(LNAME,1,70))-'\x1F'-UPPER(SUBSTR(FNAME,1,70))-'\x1F'-STR(PUB_"
     "STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"02L_NAME",
     "UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"03F_NAME",
     "UPPER(SUBSTR(FNAME,1,70)) -'\x1F'- UPPER(SUBSTR(LNAME,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"04CITY", "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"05STATE",
     "UPPER(SUBSTR(STATE,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"06ZIP",
     "UPPER(SUBSTR(ZIP,1,70)) -'\x1F'- UPPER(SUBSTR(CITY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"07PHONE", "SUBSTR(PHONE,1,19) -'\x1F'- UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID", kLive},
    {"08STATUS",
     "UPPER(SUBSTR(IDSTATUS,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70)) -'\x1F'- "
     "UPPER(SUBSTR(LNAME,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
     kLive},
    {"09PRIVATE", "USER+UNIQUE_ID", ".NOT.DELETED().AND.PUB_STATUS>1"},
    {"10FAST_NM", "UNIQUE_ID+STR(PUB_STATUS,1,0)+SUBSTR(NAME,1,100)", kLive},
    {"45RECID", "UNIQUE_ID", kLive},
    {"46DEL_REC", "UNIQUE_ID", "DELETED()"},
};

// SQLite's equivalents: expression indexes, partial where the tag filters.
inline const char* const kSqlIndexes[] = {
    "CREATE INDEX i01 ON contact(upper(company), upper(lname), upper(fname), pub, uid) WHERE deleted=0",
    "CREATE INDEX i02 ON contact(upper(lname), upper(fname), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i03 ON contact(upper(fname), upper(lname), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i04 ON contact(upper(city), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i05 ON contact(upper(state), upper(city), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i06 ON contact(upper(zip), upper(city), upper(company), pub, uid) WHERE deleted=0",
    "CREATE INDEX i07 ON contact(substr(phone,1,19), upper(lname), pub, uid) WHERE deleted=0",
    "CREATE INDEX i08 ON contact(upper(idstatus), upper(company), upper(lname), pub, uid) WHERE deleted=0",
    "CREATE INDEX i09 ON contact(usr, uid) WHERE deleted=0 AND pub>1",
    "CREATE INDEX i10 ON contact(uid, pub, substr(name,1,100)) WHERE deleted=0",
    "CREATE INDEX i11 ON contact(uid) WHERE deleted=0",
    "CREATE INDEX i12 ON contact(uid) WHERE deleted=1",
};

// One contact: names from small vocabularies, so keys repeat in their first
// parts as real lists do; the id is unique.
struct Contact {
    std::string uid, user, company, name, city, state, zip, idstatus, phone, fname, lname;
    int pub;
};

inline std::string Id(int i) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s(12, '0');
    uint64_t v = static_cast<uint64_t>(i) * 2654435761u % 4000000007u;
    for (int k = 11; k >= 0; --k, v /= 36) s[static_cast<size_t>(k)] = digits[v % 36];
    return s;
}

inline Contact MakeContact(int i) {
    static const char* first[] = {"Anna", "Bert", "Carla", "Dieter", "Emma", "Frank", "Greta", "Hans", "Ines", "Jan"};
    static const char* last[] = {"Miller", "Smith", "Jones", "Brown", "Taylor", "Wilson", "Clark", "Young",
                                 "King",   "Scott", "Baker", "Adams", "Nelson", "Hill",   "Green"};
    static const char* cities[] = {"Boston", "Denver", "Austin", "Chicago", "Seattle", "Miami", "Phoenix", "Dallas"};
    std::mt19937 rng(static_cast<uint32_t>(i));
    Contact c;
    c.uid = Id(i);
    c.pub = 1 + static_cast<int>(rng() % 3);
    c.user = "USER" + std::to_string(rng() % 20);
    c.company = std::string(1, static_cast<char>('A' + rng() % 26)) + "company " + std::to_string(rng() % 5000);
    c.fname = first[rng() % 10];
    c.lname = last[rng() % 15] + std::to_string(rng() % 100);
    c.name = c.fname + " " + c.lname;
    c.city = cities[rng() % 8];
    c.state = "ST" + std::to_string(rng() % 50);
    c.zip = std::to_string(10000 + rng() % 89999);
    c.idstatus = (rng() % 2) ? "Customer" : "Prospect";
    c.phone = "(555) " + std::to_string(1000000 + rng() % 8999999);
    return c;
}

// Writes the contact into the record image in use (fields only).
inline void FillContact(xbase::DataFile& f, const Contact& c) {
    auto set = [&](const char* name, const std::string& v) { f.AssignText(*f.FieldByName(name), v); };
    set("UNIQUE_ID", c.uid);
    set("CTIME", "000000");
    set("ETIME", "000000");
    f.AssignLong(*f.FieldByName("PUB_STATUS"), c.pub);
    set("USER", c.user);
    set("COMPANY", c.company);
    set("NAME", c.name);
    set("CITY", c.city);
    set("STATE", c.state);
    set("ZIP", c.zip);
    set("IDSTATUS", c.idstatus);
    set("PHONE", c.phone);
    set("FNAME", c.fname);
    set("LNAME", c.lname);
    set("NOTES", "notes");
}

}  // namespace bench_contacts
