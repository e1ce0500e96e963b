// Compiles arbitrary text as an expression over a fixed record layout and
// evaluates whatever compiles: a bad expression is an error code, never a
// crash, and a text result always has the length the compile promised.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "index_test_support.h"
#include "xbase/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static xbase::testing::MemorySource source(
        {{"NAME", 'C', 20}, {"CITY", 'C', 8}, {"PUB_STATUS", 'N', 1}, {"AMOUNT", 'N', 10, 2}, {"TYPE", 'C', 1}});
    const std::string text(reinterpret_cast<const char*>(data), size);
    int error = 0;
    auto expr = xbase::Expression::Compile(text, source.layout(), &error);
    if (!expr) {
        if (error >= 0) std::abort();
        return 0;
    }
    std::vector<uint8_t> rec = source.Blank();
    source.Set(rec, "NAME",
               "Smith\x1F"
               "a");
    source.Set(rec, "AMOUNT", "-123.45");
    for (int pass = 0; pass < 2; ++pass) {
        rec[0] = pass ? '*' : ' ';
        switch (expr->type()) {
            case xbase::ExprType::kText:
                if (expr->EvaluateText(rec.data()).size() != expr->length()) std::abort();
                break;
            case xbase::ExprType::kNumber: (void)expr->EvaluateNumber(rec.data()); break;
            case xbase::ExprType::kLogical: (void)expr->EvaluateLogical(rec.data()); break;
        }
        if (expr->EvaluateKey(rec.data()).size() != expr->length()) std::abort();
    }
    return 0;
}
