#pragma once
// A set of 32-bit integers. Members are walked in ascending order, which is
// the order in which a stored list of them (an activity's excluded days) is
// written.
#include <set>

#include "outside/bedrock/bedrock.h"

class CBedrockIntSet {
public:
    // TRUE when the value was not there before.
    BOOL Add(LONG value) { return m_values.insert(value).second ? TRUE : FALSE; }
    BOOL Remove(LONG value) { return m_values.erase(value) != 0 ? TRUE : FALSE; }
    BOOL Contains(LONG value) const { return m_values.count(value) != 0 ? TRUE : FALSE; }
    void Clear() { m_values.clear(); }
    int GetCount() const { return static_cast<int>(m_values.size()); }
    BOOL IsEmpty() const { return m_values.empty() ? TRUE : FALSE; }
    // Every member of the other set is added.
    void Unite(const CBedrockIntSet& other) { m_values.insert(other.m_values.begin(), other.m_values.end()); }

    std::set<LONG>::const_iterator begin() const { return m_values.begin(); }
    std::set<LONG>::const_iterator end() const { return m_values.end(); }

    bool operator==(const CBedrockIntSet& other) const = default;

private:
    std::set<LONG> m_values;
};
