#pragma once
// Compiled expression tree (private to the engine).
#include <cstdint>
#include <memory>
#include <string>

#include "xbase/expr.h"

namespace xbase {

struct ExprNode {
    ExprType type = ExprType::kText;
    size_t length = 0;  // text length of a text node
    virtual ~ExprNode() = default;
    // Text nodes write exactly `length` bytes.
    virtual void Text(const uint8_t*, char*) const {}
    virtual double Number(const uint8_t*) const { return 0; }
    virtual bool Logical(const uint8_t*) const { return false; }
};

using NodePtr = std::unique_ptr<ExprNode>;

// Reads the number stored as text in a numeric field (blank gives 0).
double ParseFieldNumber(const char* text, size_t n);

}  // namespace xbase
