// Forms written in terms of others (expansions.cc).
#pragma once

#include "core/value.h"

namespace caldrakit::language_detail {

Value expand_do(const Value& form);

// The expansion of a do or a quasiquote form, made at the form's first
// evaluation and kept for the next.
Value do_expansion(const Value& form);
Value quasiquote_expansion(const Value& form);

// The expansion of a template part: the expression that builds it, and
// whether the part is constant (the expression is then its quotation).  An
// unquoted expression is never constant, even when it is itself a
// quotation.
struct Expansion {
  Value expression;
  bool constant;
};

Expansion expand_template(const Value& form, const Value& x, int depth);

}  // namespace caldrakit::language_detail
