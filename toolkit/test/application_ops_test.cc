// The application window's operations as the console calls them, through
// the table, with no display: what they do to the toolkit's globals, the
// procedures they keep and call, and their errors.  (The window itself is
// driven from the console under a server of its own in the console's
// tests.)
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/record.h"
#include "core/test/console_cases.h"
#include "toolkit/console_ops.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace {

using namespace caldrakit;
using caldratest::apply_operation;
using caldratest::ConsoleCase;
using caldratest::console_arguments;

// The latest runtime error as operation name, space and message. It sits at namespace scope
// because the handler SetUp installs captures nothing and so cannot reach a member of the fixture.
std::string last_error;

// The toolkit's globals outlive a fixture object, so they are emptied both before and after a
// test. Recorded procedures hold the fixture's this, so TearDown must also drop them from the
// tables and hooks that can keep them.
struct ApplicationOps : testing::Test {
  Operations ops;
  RuntimeErrorHandler previous = nullptr;
  std::vector<std::string> calls;  // what the test's procedures were called with

  void SetUp() override {
    library_startup();
    register_toolkit_operations(ops);
    window_methods.clear();
    transcript.clear();
    regions.clear();
    help.clear();
    comtab = help_comtab = nullptr;
    abort_key.reset();
    status_ = message_ = "";
    prefix.clear();
    pause_p = help_p = false;
    first_help_line = 0;
    redraw_procedure = nullptr;
    kill_application = [] { return false; };
    last_error.clear();
    // An error is written to last_error and then thrown, which unwinds the operation to error_of.
    // Where a test calls run directly, nothing catches the exception and the test fails.
    previous = set_runtime_error_handler([](std::string_view op, std::string_view message) {
      last_error = std::string(op) + " " + std::string(message);
      throw std::runtime_error(last_error);
    });
  }
  void TearDown() override {
    set_runtime_error_handler(previous);
    // SetUp leaves these two alone, so this reset is what keeps the page size of the scrolling
    // test out of later tests.
    text_height = display_pane_height = 0;
    window_methods.clear();
    regions.clear();
    transcript.clear();
    help.clear();
    comtab = help_comtab = nullptr;
    abort_key.reset();
    help_p = pause_p = false;
    redraw_procedure = nullptr;
    post_initialize_procedure = nullptr;
    kill_application = [] { return false; };
  }

  Value run(const std::string& op, std::vector<Value> args = {}) { return apply_operation(ops, op, args); }
  // Results are compared in printed form: an undefined result reads "#*UNDEFINED*" and false "#F".
  // Procedures all print alike, so tests that care which one they got use run with eq_p.
  std::string text(const std::string& op, std::vector<Value> args = {}) { return write_to_string(run(op, args)); }
  std::string text_of(const ConsoleCase& c) { return write_to_string(run(c.operation, console_arguments(c.arguments))); }
  // An unknown name gives a text that fails the comparison. global_value and set_global below
  // dereference the lookup directly, so they need a registered name.
  std::string global(const char* name) {
    const GlobalVariable* g = ops.find_global(name);
    return g ? write_to_string(g->get()) : "UNREGISTERED";
  }
  Value global_value(const char* name) { return ops.find_global(name)->get(); }
  void set_global(const char* name, Value v) { ops.find_global(name)->set(v); }
  // The error an operation stops with, or "none".
  std::string error_of(const std::string& op, std::vector<Value> args) {
    // Stays "none" unless the handler overwrites it before throwing, so the exception itself can
    // be dropped.
    last_error = "none";
    try {
      run(op, args);
    } catch (const std::runtime_error&) {
    }
    return last_error;
  }

  // A procedure that notes its name and arguments and returns `result`.
  Value recorder(const std::string& name, Value result = Value::undefined()) {
    // The arguments are noted as one printed list: a call without any reads "second ()", one with
    // four "press (10 20 3 1)".
    return make_procedure(name, -1, [this, name, result](std::span<const Value> args) {
      calls.push_back(name + " " + write_to_string(list_from(std::vector<Value>(args.begin(), args.end()))));
      return result;
    });
  }
  // A procedure that notes its name, aborts, and would note "after".
  Value aborter(const std::string& name) {
    return make_procedure(name, -1, [this, name](std::span<const Value>) {
      calls.push_back(name);
      run("abort");
      // Reached only if abort returns, in which case the extra entry makes the comparison of calls
      // fail.
      calls.push_back(name + " after");
      return Value::undefined();
    });
  }
};

// Codes must lie in 0 to 255, the same range that indexes a key map of 256 entries.
Value chr(int code) { return Value::character(static_cast<unsigned char>(code)); }

// Without a window the messages and redraws change the globals only: every
// pane redraw finds its pane absent and answers false.
TEST_F(ApplicationOps, MessagesAndRedrawsWithoutAWindow) {
  // The steps share the globals and run in order, and the checks below see what is left:
  // set-pause! goes on and off again, so *pause?* ends #F, and the later of the two says heads the
  // transcript.
  const ConsoleCase steps[] = {
      {"say", "(\"first\")", "#*UNDEFINED*"},
      {"say", "(\"second\")", "#*UNDEFINED*"},
      {"status", "(\"Busy\")", "#*UNDEFINED*"},
      {"message", "(\"Hello\")", "#*UNDEFINED*"},
      {"set-pause!", "(#t)", "#*UNDEFINED*"},
      {"set-pause!", "(#f)", "#*UNDEFINED*"},
      {"pause", "()", "#F"},
      {"redraw-display-pane", "()", "#F"},
      {"redraw-transcript-pane", "()", "#F"},
      {"redraw-echo-pane", "()", "#F"},
      {"redraw-status-pane", "()", "#F"},
      {"redraw-message-pane", "()", "#F"},
      {"redraw-buttons", "()", "#*UNDEFINED*"},
  };
  for (const ConsoleCase& c : steps) EXPECT_EQ(text_of(c), c.expected) << c.operation << " " << c.arguments;
  const struct {
    const char* name;
    const char* expected;
  } globals[] = {
      {"*transcript*", "((SYSTEM \"second\") (SYSTEM \"first\"))"},
      {"*status*", "\"Busy\""},
      {"*message*", "\"Hello\""},
      {"*pause?*", "#F"},
      {"*display-pane*", "#F"},
      {"*status-pane*", "#F"},
      {"*transcript-pane*", "#F"},
      {"*buttons*", "()"},
      {"*abort-button*", "#F"},
      {"*window-methods*", "()"},
  };
  for (const auto& g : globals) EXPECT_EQ(global(g.name), g.expected) << g.name;
  EXPECT_EQ(global_value("return").char_value(), 13);
  EXPECT_EQ(global_value("escape").char_value(), 27);
  EXPECT_EQ(global_value("delete").char_value(), 127);
}

TEST_F(ApplicationOps, SendRunsTheNewestMethodWithItsArguments) {
  Value first = recorder("first", Value("one")), second = recorder("second", Value("two")),
        press = recorder("press", intern("PRESSED"));
  run("set-window-method!", {Value(7), intern("EXPOSE"), first});
  // The same window and message again: the new entry goes in front of the old one and does not
  // replace it, which is why three entries are listed below.
  run("set-window-method!", {Value(7), intern("EXPOSE"), second});
  // The operation answers the whole table, each entry a pair of the key (window message) and the
  // procedure.
  EXPECT_EQ(text("set-window-method!", {Value(7), intern("BUTTONPRESS"), press}),
            "(((7 BUTTONPRESS) . #*PROCEDURE*) ((7 EXPOSE) . #*PROCEDURE*) ((7 EXPOSE) . #*PROCEDURE*))");
  EXPECT_EQ(text("send", {Value(7), intern("EXPOSE"), kNil}), "\"two\"");
  // send's third argument is a list whose elements become the method's arguments, so the method
  // gets four numbers here and none for kNil. console_arguments returns the elements of the list
  // it reads; the outer parentheses make the inner list one element, taken by [0].
  EXPECT_EQ(text("send", {Value(7), intern("BUTTONPRESS"), console_arguments("((10 20 3 1))")[0]}), "PRESSED");
  // No method for the window, or for the message: false, nothing runs.
  EXPECT_EQ(text("send", {Value(8), intern("EXPOSE"), kNil}), "#F");
  // KEYPRESS is a valid message to send, though set-window-method! refuses it, so the answer is
  // false and not an error.
  EXPECT_EQ(text("send", {Value(7), intern("KEYPRESS"), kNil}), "#F");
  EXPECT_EQ(calls, (std::vector<std::string>{"second ()", "press (10 20 3 1)"}));
  // The table keeps the very procedures, newest first.
  std::vector<Value> methods = list_to_vector(global_value("*window-methods*"));
  ASSERT_EQ(methods.size(), 3u);
  EXPECT_TRUE(eq_p(cdr(methods[0]), press));
  EXPECT_TRUE(eq_p(cdr(methods[1]), second));
  EXPECT_TRUE(eq_p(cdr(methods[2]), first));
}

TEST_F(ApplicationOps, ArgumentErrors) {
  // Each row is an operation, its argument list as text and the complete error. Symbols come back
  // in upper case, so keypress is reported as KEYPRESS, while strings keep their case and quotes.
  // The abort-command operation reports under the name ABORT.
  const ConsoleCase cases[] = {
      {"set-window-method!", "(7 keypress car)", "SET-WINDOW-METHOD! Argument is not EXPOSE or BUTTONPRESS: KEYPRESS"},
      {"set-window-method!", "(\"w\" expose car)", "SET-WINDOW-METHOD! Argument is not a WINDOW: \"w\""},
      {"set-window-method!", "(7 expose 5)", "SET-WINDOW-METHOD! Argument is not a PROCEDURE: 5"},
      {"send", "(-1 expose ())", "SEND Argument is not a WINDOW: -1"},
      {"send", "(7 \"expose\" ())", "SEND Argument is not a SYMBOL: \"expose\""},
      {"send", "(7 expose 5)", "SEND Argument is not a LIST: 5"},
      {"say", "(5)", "SAY Argument is not a STRING: 5"},
      {"status", "(status)", "STATUS Argument is not a STRING: STATUS"},
      {"message", "(#f)", "MESSAGE Argument is not a STRING: #F"},
      {"define-key", "(5 \"Five\" car)", "DEFINE-KEY Argument not a CHAR: 5"},
      {"define-key", "((#\\a 5) \"Five\" car)", "DEFINE-KEY Argument not a CHAR: 5"},
      {"define-key", "(() \"None\" car)", "DEFINE-KEY Argument not a CHAR: ()"},
      {"define-key", "(#\\a 5 car)", "DEFINE-KEY Argument is not a STRING: 5"},
      {"define-key", "(#\\a \"A\" 5)", "DEFINE-KEY Argument is not a PROCEDURE: 5"},
      {"define-region", "(0 0 10 \"10\" car)", "DEFINE-REGION Argument is not an INTEGER: \"10\""},
      {"define-region", "(0 0 10 10 7)", "DEFINE-REGION Argument is not a PROCEDURE: 7"},
      {"region-handler", "(0 0 1 shift)", "REGION-HANDLER Argument is not an INTEGER: SHIFT"},
      {"set-kill-application!", "(#f)", "SET-KILL-APPLICATION! Argument is not a PROCEDURE: #F"},
      {"quit", "()", "QUIT No event loop is running"},
      {"abort", "()", "ABORT No command is running"},
      {"abort-command", "()", "ABORT No command is running"},
  };
  for (const ConsoleCase& c : cases)
    EXPECT_EQ(error_of(c.operation, console_arguments(c.arguments)), c.expected) << c.operation << " " << c.arguments;

  // Assignments are checked too, and the error carries the global's name. For a list it shows the
  // offending element: ((OTHER "x")) fails on the line (OTHER "x"), but (USER "x") lacks the outer
  // list, so its first element USER is taken as a line and reported.
  const struct {
    const char* name;
    const char* value;
    const char* expected;
  } globals[] = {
      {"*transcript*", "((OTHER \"x\"))", "*TRANSCRIPT* Argument is not a transcript line (USER or SYSTEM, and a string): (OTHER \"x\")"},
      {"*transcript*", "(USER \"x\")", "*TRANSCRIPT* Argument is not a transcript line (USER or SYSTEM, and a string): USER"},
      {"*button-width*", "0", "*BUTTON-WIDTH* Argument is not a positive INTEGER: 0"},
      {"*comtab*", "#(1 2)", "*COMTAB* Argument is not a KEY MAP (a vector of 256 entries): #(1 2)"},
      {"*regions*", "(#(region 1))", "*REGIONS* Argument is not a REGION: #(REGION 1)"},
      {"*prefix*", "(1)", "*PREFIX* Argument not a CHAR: 1"},
      {"*abort-key*", "7", "*ABORT-KEY* Argument not a CHAR: 7"},
  };
  for (const auto& g : globals) {
    // The same steps as error_of, repeated here because set_global assigns through the table's
    // global and not through an operation.
    last_error = "none";
    try {
      set_global(g.name, read_from_string(g.value));
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(last_error, g.expected) << g.name;
  }
}

// An abort that no command frame catches still rings, leaves help and
// redraws, then abandons the console's form; a method reached by send
// that aborts ends the same way, and nothing after the abort runs.
TEST_F(ApplicationOps, AbortOutsideTheLoopAbandonsTheForm) {
  // Turned on so that the check after the abort can show that help was left before the error was
  // raised.
  help_p = true;
  EXPECT_EQ(error_of("abort", {}), "ABORT No command is running");
  EXPECT_FALSE(help_p);
  run("set-window-method!", {Value(9), intern("EXPOSE"), aborter("method")});
  EXPECT_EQ(error_of("send", {Value(9), intern("EXPOSE"), kNil}), "ABORT No command is running");
  // The error thrown inside the method passes out through send, so the entry made before the abort
  // is the only one.
  EXPECT_EQ(calls, (std::vector<std::string>{"method"}));
  // The operation abort-command as a method: the same.
  run("set-window-method!", {Value(9), intern("EXPOSE"), caldratest::operation_value(ops, "abort-command")});
  EXPECT_EQ(error_of("send", {Value(9), intern("EXPOSE"), kNil}), "ABORT No command is running");
}

TEST_F(ApplicationOps, KeysHelpListingAndScrolling) {
  Value first = recorder("first"), quit_command = recorder("quit"), again = recorder("again");
  const unsigned char cx = control('x'), cc = control('c');
  EXPECT_TRUE(eq_p(run("define-key", {chr(cx), Value("First"), first}), first));
  // A list of characters is a key sequence. Binding this one displaces the command on C-x itself,
  // yet the help entry for C-x stays, as the *help* check below shows.
  run("define-key", {list({chr(cx), chr(cc)}), Value("Leave"), quit_command});
  run("define-key", {chr('a'), Value("Again"), again});
  // Binding abort-command also sets *abort-key* to this key, which is read back below.
  run("define-key", {chr(control('g')), Value("Abort"), caldratest::operation_value(ops, "abort-command")});
  // C-x alone was replaced by a prefix map holding C-c.
  Value map = global_value("*comtab*");
  ASSERT_TRUE(vector_p(map));
  ASSERT_EQ(vector_length(map), 256u);
  // Maps are indexed by character code. An entry is #F for an unbound key, a procedure for a
  // command, or another vector for a prefix.
  Value prefix_map = vector_ref(map, cx);
  ASSERT_TRUE(vector_p(prefix_map));
  EXPECT_TRUE(eq_p(vector_ref(prefix_map, cc), quit_command));
  EXPECT_TRUE(eq_p(vector_ref(map, 'a'), again));
  EXPECT_EQ(write_to_string(vector_ref(map, 'b')), "#F");
  EXPECT_EQ(global("*abort-key*"), write_to_string(chr(control('g'))));
  Value bound_abort = vector_ref(map, control('g'));
  ASSERT_TRUE(procedure_p(bound_abort));
  EXPECT_EQ(static_cast<Procedure*>(bound_abort.object())->name, "ABORT-COMMAND");
  // Entries are key and description, newest first. A single key stands as a character, a sequence
  // as a list of characters.
  EXPECT_EQ(global("*help*"), write_to_string(list({list({chr(control('g')), Value("Abort")}),
                                                    list({chr('a'), Value("Again")}),
                                                    list({list({chr(cx), chr(cc)}), Value("Leave")}),
                                                    list({chr(cx), Value("First")})})));
  // A key map assigned is a copy: later bindings go into *comtab* only.
  set_global("*help-comtab*", global_value("*comtab*"));
  run("define-key", {chr('b'), Value("Bee"), first});
  EXPECT_EQ(write_to_string(vector_ref(global_value("*help-comtab*"), 'b')), "#F");
  EXPECT_TRUE(eq_p(vector_ref(global_value("*comtab*"), 'b'), first));

  // Five entries, two lines to a page.
  text_height = 10;
  display_pane_height = 20;
  // The last page starts at 5 - 2 = 3, and each row continues from the line the one before left.
  // From 0, a line down gives 1, a page down 3, and another line down stays at 3; then a line up
  // gives 2 and a page up 0.
  const struct {
    const char* op;
    int first_line;
  } scrolls[] = {
      {"help-scroll-down-line-command", 1}, {"help-scroll-down-page-command", 3}, {"help-scroll-down-line-command", 3},
      {"help-scroll-up-line-command", 2},   {"help-scroll-up-page-command", 0},   {"help-scroll-end-command", 3},
      {"help-scroll-beginning-command", 0}, {"help-command", 0},
  };
  for (const auto& s : scrolls) {
    // Cleared before each command to show that every one of them turns help on by itself.
    help_p = false;
    run(s.op);
    EXPECT_EQ(global("*first-help-line*"), std::to_string(s.first_line)) << s.op;
    EXPECT_EQ(global("*help?*"), "#T") << s.op;
  }
  set_global("*help*", kNil);
  EXPECT_EQ(global("*help*"), "()");
}

TEST_F(ApplicationOps, RegionsAnswerClicksNewestFirst) {
  Value any = recorder("any"), shifted = recorder("shifted");
  run("define-region", {Value(0), Value(0), Value(10), Value(10), any});
  // Button 3 with mask 1 and state 1: the lowest state bit, X's ShiftMask, must be set. The
  // rectangle is the same as the first region's, so the older region gets the clicks this one
  // refuses.
  Value all = run("define-button-specific-region",
                  {Value(3), Value(1), Value(1), Value(0), Value(0), Value(10), Value(10), shifted});
  ASSERT_EQ(length(all), 2u);
  Value newest = car(all);
  EXPECT_TRUE(region_record_type().is(newest));
  // The procedure, last in the record, is left out of the printed form and compared by identity
  // next. Before it come the tag, button, mask, state and rectangle.
  EXPECT_EQ(write_to_string(list_from(std::vector<Value>(vector_elements(newest).begin(), vector_elements(newest).end() - 1))),
            "(REGION 3 1 1 0 0 10 10)");
  EXPECT_TRUE(eq_p(vector_elements(newest).back(), shifted));
  // State 5 in the third row includes the shift bit, and 5 & 1 == 1 would satisfy the newer
  // region, but button 1 is not 3, so the older one answers. A null in the last column means that
  // no method runs.
  const struct {
    int x, y, button, state;
    const char* result;
    const char* called;
  } clicks[] = {
      {5, 5, 3, 1, "#T", "shifted (5 5)"},  // a shifted right click: the newer region
      {5, 5, 3, 0, "#T", "any (5 5)"},      // not shifted
      {0, 9, 1, 5, "#T", "any (0 9)"},      // left and top edges inside
      {10, 5, 1, 0, "#F", nullptr},         // the right edge is outside
      {5, 10, 3, 1, "#F", nullptr},         // and the bottom edge
  };
  for (const auto& c : clicks) {
    calls.clear();
    // The answer tells whether a region was found, not what its method returned: the recorders
    // return an undefined value and the result is still #T. The method gets the position only,
    // without button or state.
    EXPECT_EQ(text("region-handler", {Value(c.x), Value(c.y), Value(c.button), Value(c.state)}), c.result);
    EXPECT_EQ(calls, c.called ? std::vector<std::string>{c.called} : std::vector<std::string>{});
  }
  // An abort in a region's method ends that method's own frame only.
  run("define-region", {Value(0), Value(0), Value(10), Value(10), aborter("aborting")});
  calls.clear();
  help_p = true;
  // Unlike an abort under send, this one is caught, so region-handler still answers #T, but help
  // is left all the same.
  EXPECT_EQ(text("region-handler", {Value(1), Value(1), Value(1), Value(0)}), "#T");
  EXPECT_EQ(calls, (std::vector<std::string>{"aborting"}));
  EXPECT_FALSE(help_p);
  // The regions as values go back in as they came.
  Value kept = global_value("*regions*");
  set_global("*regions*", kNil);
  EXPECT_EQ(text("region-handler", {Value(5), Value(5), Value(3), Value(1)}), "#F");
  // cdr drops the newest region, the aborting one, which covers the same square and would take
  // this click first.
  set_global("*regions*", cdr(kept));
  calls.clear();
  EXPECT_EQ(text("region-handler", {Value(5), Value(5), Value(3), Value(1)}), "#T");
  EXPECT_EQ(calls, (std::vector<std::string>{"shifted (5 5)"}));
}

TEST_F(ApplicationOps, ProceduresKeptInGlobals) {
  // The default tear-down does nothing and answers false.
  Value kill = global_value("kill-application");
  // The default is a C++ function, yet it reads as a procedure value that can be called.
  EXPECT_EQ(write_to_string(call(kill, {})), "#F");
  Value mine = recorder("kill", intern("gone"));
  run("set-kill-application!", {mine});
  EXPECT_TRUE(eq_p(global_value("kill-application"), mine));
  // The C++ side gets a bool: the symbol returned by the procedure is not false, so it counts as
  // true.
  EXPECT_TRUE(kill_application());
  EXPECT_EQ(calls, (std::vector<std::string>{"kill ()"}));

  EXPECT_EQ(global("*redraw-procedure*"), "#F");
  Value draw = recorder("draw");
  set_global("*redraw-procedure*", draw);
  EXPECT_TRUE(eq_p(global_value("*redraw-procedure*"), draw));
  set_global("*post-initialize-procedure*", draw);
  EXPECT_TRUE(eq_p(global_value("*post-initialize-procedure*"), draw));
  // False stands for no procedure in both directions: the unset hook above reads as #F, and here
  // #F is accepted as a value.
  set_global("*post-initialize-procedure*", kFalse);
  EXPECT_EQ(global("*post-initialize-procedure*"), "#F");

  const struct {
    const char* name;
    const char* value;
  } assigned[] = {
      {"*status*", "\"Tyi\""},
      {"*message*", "\"Frame 3\""},
      {"*input*", "\"abc\""},
      {"*input-position*", "2"},
      {"*clear-display-pane?*", "#T"},
      {"*help?*", "#T"},
      {"*pause?*", "#T"},
      {"*first-help-line*", "4"},
      {"*button-width*", "80"},
      {"*button-height*", "24"},
      {"*transcript*", "((USER \"typed\") (SYSTEM \"said\"))"},
      {"*abort-key*", "#\\a"},
      {"*prefix*", "(#\\a #\\b)"},
  };
  // The expected text is the same literal read and printed again, so the round trip is checked
  // without fixing how the printer spells a character or a list.
  for (const auto& a : assigned) {
    set_global(a.name, read_from_string(a.value));
    EXPECT_EQ(global(a.name), write_to_string(read_from_string(a.value))) << a.name;
  }
  // What the toolkit then does with them.
  EXPECT_EQ(status_, "Tyi");
  // Assignment converts values to the toolkit's own types: the symbol USER becomes an enum value,
  // and the list of two characters becomes a prefix that prints with a space between its keys.
  EXPECT_EQ(transcript.front().kind, TranscriptLine::Kind::USER);
  EXPECT_EQ(prefix_string(prefix), "a b");
}

}  // namespace
