#include "core/recognizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/printer.h"
#include "core/reader.h"
#include "core/search.h"

namespace caldrakit {
namespace {

Value tokens(const char* text) { return read_from_string(text); }
std::string text(const Value& x) { return write_to_string(x); }
Recognizer a() { return terminal(intern("A")); }
Recognizer b() { return terminal(intern("B")); }

// The answers of recognize_p on the tokens for each grammar a builder
// yields, in the order the search finds them.
std::string answers(const std::function<Flow(Cont<const Recognizer&>)>& build, const char* input) {
  Value t = tokens(input);
  return text(collect_all([&](Cont<const Value&> k) {
    return build([&](const Recognizer& r) { return k(Value::boolean(recognize_p(r, t))); });
  }));
}

TEST(Recognizer, TerminalsAndSequences) {
  struct Case {
    Recognizer r;
    const char* input;
    bool recognized;
  } cases[] = {
      {a(), "(A)", true},          {a(), "(A B)", false},         {a(), "()", false},
      {a(), "(B)", false},         {seq({a(), b()}), "(A B)", true}, {seq({a(), b()}), "(B A)", false},
      {seq({a(), b()}), "(A)", false}, {seq({}), "()", true},     {seq({}), "(A)", false},
      {seq({a(), seq({b(), a()})}), "(A B A)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(recognize_p(c.r, tokens(c.input)), c.recognized) << c.input;
}

TEST(Recognizer, TokensAreComparedByIdentity) {
  Value one = Value(1.0);
  EXPECT_FALSE(recognize_p(terminal(Value(1.0)), list({one})));
  EXPECT_TRUE(recognize_p(terminal(one), list({one})));
  EXPECT_TRUE(recognize_p(terminal(Value(7)), list({Value(7)})));
  EXPECT_FALSE(recognize_p(terminal(Value("s")), list({Value("s")})));
}

TEST(Recognizer, ChoicesAreMadeWhenTheGrammarIsBuilt) {
  // alt chose A first, B when the search came back to it.
  EXPECT_EQ(answers([](Cont<const Recognizer&> k) { return alt({a(), b()}, k); }, "(B)"), "(#F #T)");
  EXPECT_EQ(answers([](Cont<const Recognizer&> k) { return alt({}, k); }, "()"), "()");
  // opt stands for nothing first, then for its recognizer.
  EXPECT_EQ(answers([](Cont<const Recognizer&> k) { return opt(a(), k); }, "()"), "(#T #F)");
  EXPECT_EQ(answers([](Cont<const Recognizer&> k) { return opt(a(), k); }, "(A)"), "(#F #T)");
  // A choice inside a grammar built in a sequence: each combination in turn.
  EXPECT_EQ(answers(
                [](Cont<const Recognizer&> k) {
                  return opt(a(), [&](const Recognizer& first) {
                    return alt({a(), b()}, [&](const Recognizer& second) { return k(seq({first, second})); });
                  });
                },
                "(A B)"),
            "(#F #F #F #T)");
}

TEST(Recognizer, RepetitionIsBuiltAsItIsApplied) {
  // No repetition first; then one or more, whose count recognize_p finds.
  EXPECT_EQ(answers([](Cont<const Recognizer&> k) { return k_star(a(), k); }, "()"), "(#T #F)");
  EXPECT_EQ(answers([](Cont<const Recognizer&> k) { return k_star(a(), k); }, "(A A A)"), "(#F #T)");
  EXPECT_EQ(answers([](Cont<const Recognizer&> k) { return k_star(a(), k); }, "(A A B)"), "(#F #F)");
  EXPECT_EQ(answers(
                [](Cont<const Recognizer&> k) {
                  return k_star(seq({a(), b()}), [&](const Recognizer& r) { return k(seq({r, a()})); });
                },
                "(A B A B A)"),
            "(#F #T)");
}

}  // namespace
}  // namespace caldrakit
