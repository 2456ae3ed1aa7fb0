#pragma once
// Highlight conditions: integer expressions over the report's counters, such as
// "(<LINE> MOD 2)<>0". Numbers, <LINE> (the row number within its band, from 1), <PAGE#>,
// + - * DIV MOD, comparisons = <> < > <= >=, AND OR NOT and parentheses; a comparison is 1
// when true, 0 when false, and a condition holds when its value is not 0.
#include <QString>
#include <cstdint>
#include <memory>

namespace report {

/// The counters a condition may read.
struct TConditionContext {
    int64_t Line = 0;
    int64_t Page = 0;
};

class TCondition {
public:
    TCondition();
    ~TCondition();
    TCondition(const TCondition&);
    TCondition& operator=(const TCondition&);
    TCondition(TCondition&&) noexcept;
    TCondition& operator=(TCondition&&) noexcept;

    /// Parses the text; a syntax error raises EReportError.
    static TCondition Parse(const QString& Text);
    bool Holds(const TConditionContext& Context) const;
    const QString& Text() const { return FText; }
    bool IsEmpty() const { return !FRoot; }

    struct TNode;

private:
    QString FText;
    std::shared_ptr<const TNode> FRoot;
};

} // namespace report
