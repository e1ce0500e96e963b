#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "store/file_set.h"
#include "store/table_layout.h"
#include "xbase/expr.h"

namespace {

// Engine field name of a key field id, from the system fields or the relation table.
const char* KeyFieldName(int table, int32_t id) {
    if (table == DBF_TABLE_RELATION) {
        for (const DbfRelationField& f : g_dbfRelationFields) {
            if (f.id == id) return f.engineName;
        }
        return nullptr;
    }
    const DbfSystemField* f = FindSystemField(table, id);
    return f ? f->engineName : nullptr;
}

// Every key field of every tag is a field the table names, and its name opens
// the part of the key expression it stands for, in key order; every key and
// filter compiles in the engine against a layout of the fields it names.
TEST(TableLayout, KeyFieldsMatchExpressionsAndEverythingCompiles) {
    const std::regex word("[A-Z_][A-Z_0-9]*");
    const std::set<std::string> functions = {"UPPER", "SUBSTR", "STR", "DELETED", "NOT", "AND"};
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        int count = 0;
        const DbfTagDefinition* tags = GetTagTable(table, &count);
        for (int i = 0; i < count; ++i) {
            const DbfTagDefinition& t = tags[i];
            const std::string expr = FormatTagExpression(t.keyExpression);
            size_t from = 0;
            for (int k = 0; k < 4 && t.keyFields[k] != 0; ++k) {
                const char* name = KeyFieldName(table, t.keyFields[k]);
                ASSERT_NE(name, nullptr) << t.tagName << " key field " << t.keyFields[k];
                const std::regex whole(std::string("(^|[^A-Z_])") + name + "([^A-Z_0-9]|$)");
                std::smatch m;
                const std::string rest = expr.substr(from);
                ASSERT_TRUE(std::regex_search(rest, m, whole)) << t.tagName << " " << name;
                from += static_cast<size_t>(m.position(0)) + 1;
            }
            // A layout with every field either expression names; fields under STR()
            // or compared with a number are numeric.
            xbase::RecordLayout layout;
            uint32_t offset = 1;
            const std::string both = expr + " " + t.filter;
            std::set<std::string> seen;
            for (auto it = std::sregex_iterator(both.begin(), both.end(), word); it != std::sregex_iterator(); ++it) {
                const std::string name = it->str();
                if (functions.count(name) || !seen.insert(name).second) continue;
                const bool numeric = std::regex_search(both, std::regex("(^|[^A-Z])STR\\(" + name + ",")) ||
                                     both.find(name + ">") != std::string::npos ||
                                     both.find(name + "<") != std::string::npos;
                xbase::ExprField f;
                f.name = name;
                f.type = numeric ? 'N' : 'C';
                f.length = numeric ? 4 : 20;
                f.offset = offset;
                offset += f.length;
                layout.fields.push_back(f);
            }
            layout.width = offset;
            int error = 0;
            EXPECT_NE(xbase::Expression::Compile(expr, layout, &error), nullptr) << t.tagName << " " << error;
            EXPECT_NE(xbase::Expression::Compile(t.filter, layout, &error), nullptr) << t.tagName << " " << error;
        }
    }
}

}  // namespace
