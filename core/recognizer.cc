/*
 * Builds and runs recognizers in continuation-passing style: a recognizer hands the remaining
 * tokens to k and returns k's Flow, and Flow::Fail sends control back to the latest open choice.
 * Sequences nest continuations, choices go through a_member_of, and recognize_p starts the search
 * and stops it at the first success.
 */
#include "core/recognizer.h"

#include <utility>

namespace caldrakit {

Recognizer terminal(const Value& x) {
  return [x](const Value& tokens, Cont<const Value&> k) {
    if (pair_p(tokens) && car(tokens) == x) return k(cdr(tokens));
    return Flow::Fail;
  };
}

namespace {
Flow apply_from(const std::vector<Recognizer>& rs, std::size_t i, const Value& tokens, Cont<const Value&> k) {
  if (i == rs.size()) return k(tokens);
  // The rest runs inside the continuation, so its failure returns into rs[i], which can then try
  // another way. Captures by reference hold because this frame lasts until rs[i] returns.
  return rs[i](tokens, [&](const Value& rest) { return apply_from(rs, i + 1, rest, k); });
}
}  // namespace

Recognizer seq(std::vector<Recognizer> recognizers) {
  return [rs = std::move(recognizers)](const Value& tokens, Cont<const Value&> k) {
    return apply_from(rs, 0, tokens, k);
  };
}

Flow alt(const std::vector<Recognizer>& recognizers, Cont<const Recognizer&> k) {
  return a_member_of(recognizers, k);
}

Flow opt(const Recognizer& r, Cont<const Recognizer&> k) { return alt({seq({}), r}, k); }

Recognizer one_or_more(const Recognizer& r) {
  return [r](const Value& tokens, Cont<const Value&> k) {
    return r(tokens, [&](const Value& rest) {
      return k_star(r, [&](const Recognizer& again) { return again(rest, k); });
    });
  };
}

Flow k_star(const Recognizer& r, Cont<const Recognizer&> k) { return opt(one_or_more(r), k); }

bool recognize_p(const Recognizer& r, const Value& tokens) {
  return first_value<bool>(
      [&](Cont<const bool&> k) {
        // Leftover tokens count as failure, which makes r try its next way.
        return r(tokens, [&](const Value& rest) { return null_p(rest) ? k(true) : Flow::Fail; });
      },
      false);
}

}  // namespace caldrakit
