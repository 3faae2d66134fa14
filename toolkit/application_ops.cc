// The application window in the console: key maps and the help listing,
// window methods, panes, buttons and messages, regions, abort polling,
// pointer tracking and the event loop, with the globals of their data.
//
// Procedures handed to these operations (commands, labels, window and
// region methods, the redraw and tracking procedures) are console closures
// or operations; the toolkit keeps them inside small callables that hold the
// procedure value, so that the globals give back the very procedure that was
// stored.  Output a console procedure writes while the window runs it is
// flushed when it returns, and what the console wrote before a wait on the
// window (the event loop, pause, pointer tracking) is flushed before it, as
// the console flushes before it waits for its input.
//
// The console's window (made when the first drawing needs the display) is
// its own display pane and has no other pane; the first operation here that
// needs the window takes it over as an application's window set-up does:
// the idle event mask, the display pane's EXPOSE (redraw-display-pane) and
// BUTTONPRESS (region-handler) methods, a button size, and one exposure
// standing for the one a window gets when it is first mapped.  The window is
// on the screen already, so each button is mapped as it is made.
//
// Outside process-events nothing catches an abort, so every operation here
// that may run a command catches one that reaches its end and reports the
// run-time error "No command is running" of ABORT: the console's form is
// abandoned.  quit outside process-events is the run-time error "No event
// loop is running" of QUIT.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/operations.h"
#include "core/record.h"
#include "toolkit/bindings.h"
#include "toolkit/console_ops.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace caldrakit {

// The field order is a contract: region_value fills the fields by position and regions_of reads
// them by index. The function-local static is built at the first call, so callers do not depend on
// the order in which globals are initialized.
const RecordType& region_record_type() {
  static const RecordType type("region", {"button", "state-mask", "state", "x", "y", "width", "height", "method"});
  return type;
}

namespace {

using V = const Value&;

// The table the operations were registered in, for the procedure values of
// operations stored by the toolkit itself (abort-command's binding).
const Operations* table = nullptr;

// ---------------------------------------------------------------------------
// Aborts and quits outside the event loop.

// Operations of this file running, the outermost of which catches an abort
// that nothing inside caught.
int running = 0;
// process-events calls running.
int loops = 0;

// Runs body, turning an abort that escapes it into a run-time error, but only in the outermost
// call. A nested call runs body bare, so that an abort travels on to whatever encloses it instead
// of ending at the first operation it meets.
template <class F>
Value guarded(F body) {
  if (running > 0) return body();
  ++running;
  struct Leave {
    // A destructor does the decrement so that the count is also restored when an exception leaves
    // body or runtime_error. A count left above zero would make later outermost operations skip
    // their catch.
    ~Leave() { --running; }
  } leave;
  Value result = Value::undefined();
  if (!run_catching_abort([&] { result = body(); })) runtime_error("ABORT", "No command is running");
  return result;
}

// ---------------------------------------------------------------------------
// Console procedures inside the toolkit's callables.

Value procedure_of(const char* op, V v) { return procedure_value(v, op); }

// A procedure value standing for a callable the toolkit made itself.
template <class F>
Value toolkit_procedure(std::string name, int arity, F f) {
  // The console can call such a procedure directly at top level, outside any operation of the
  // toolkit, so its body is guarded too. f is held by value and lives as long as the procedure.
  return make_procedure(std::move(name), arity, [f](std::span<const Value> args) { return guarded([&] { return f(args); }); });
}

// Answers false until register_application_operations has set table, and for a name that is not
// registered.
Value operation_value(const char* name) {
  const Operation* op = table != nullptr ? table->find(name) : nullptr;
  return op != nullptr ? operation_procedure(*op) : kFalse;
}

// The cast is unchecked, so procedure_p has to come first. target gives null when the procedure's
// function is not an OperationCall, as for a closure, and the answer is then false.
bool is_operation(V proc, std::string_view name) {
  if (!procedure_p(proc)) return false;
  const auto* call = static_cast<Procedure*>(proc.object())->fn.target<OperationCall>();
  return call != nullptr && call->op.name == name;
}

// A procedure of no arguments.
struct Thunk {
  // A named type rather than a lambda, because command_value and thunk_value find the stored
  // procedure again with target<Thunk>(). A callable wrapped in anything else would read back as a
  // different procedure.
  Value procedure;
  void operator()() const {
    call(procedure, {});
    flush_stdout();
  }
};

// Inverse of command_value. The value is checked as a procedure before it is compared or wrapped,
// so a wrong argument is reported under the name in op.
Command command_of(const char* op, V v) {
  Value proc = procedure_of(op, v);
  // The very procedure abort-command: the toolkit knows its binding by it.
  if (is_operation(proc, "abort-command")) return Command(abort_command);
  return Command(Thunk{proc});
}

// Three cases: a console procedure comes back as itself, abort_command as its registered
// operation, and another toolkit command inside a newly made procedure. In the last case two
// readings of the same command give two distinct procedures.
Value command_value(const Command& c) {
  if (const Thunk* t = c.target<Thunk>()) return t->procedure;
  if (c.is(abort_command)) return operation_value("abort-command");
  return toolkit_procedure("COMMAND", 0, [c](std::span<const Value>) {
    c();
    return Value::undefined();
  });
}

// False gives an empty function, which is how the console clears such a hook; other values have to
// be procedures. thunk_value turns the empty function back into false.
std::function<void()> thunk_of(const char* op, V v) {
  if (!v.truthy()) return nullptr;
  return Thunk{procedure_of(op, v)};
}

// The name serves only for a hook the toolkit installed itself; one stored by the console keeps
// its own procedure.
Value thunk_value(const std::function<void()>& f, const char* name) {
  if (!f) return kFalse;
  if (const Thunk* t = f.target<Thunk>()) return t->procedure;
  return toolkit_procedure(name, 0, [f](std::span<const Value>) {
    f();
    return Value::undefined();
  });
}

// Like Thunk, but the truth of the procedure's value is the answer. The flush comes before the
// return, so the output appears before the caller acts on that answer.
struct KillProcedure {
  Value procedure;
  bool operator()() const {
    Value v = call(procedure, {});
    flush_stdout();
    return v.truthy();
  }
};

Value kill_value() {
  if (const KillProcedure* k = kill_application.target<KillProcedure>()) return k->procedure;
  return toolkit_procedure("KILL-APPLICATION", 0, [](std::span<const Value>) {
    // A copy is called, so that the running callable stays alive if the procedure assigns a new
    // kill_application meanwhile.
    std::function<bool()> kill = kill_application;
    return Value::boolean(kill());
  });
}

// ---------------------------------------------------------------------------
// Characters and keys.

unsigned char char_of(const char* op, V v) {
  if (!char_p(v)) runtime_error(op, "Argument not a CHAR: ~s", v);
  return v.char_value();
}

// Accepts one character or a non-empty list of them. The empty list is not a pair and is refused
// here, which is what makes chars.front() valid below; list_p then refuses a chain that does not
// end as a list.
Key key_of(const char* op, V v) {
  if (char_p(v)) return Key(v.char_value());
  if (!pair_p(v) || !list_p(v)) runtime_error(op, "Argument not a CHAR: ~s", v);
  std::vector<Value> chars = list_to_vector(v);
  Key key(char_of(op, chars.front()));
  for (std::size_t k = 1; k < chars.size(); ++k) key.chars.push_back(char_of(op, chars[k]));
  return key;
}

// Gives the forms that key_of accepts, so a key read from the console can be stored again.
Value key_value(const Key& key) {
  if (key.single()) return Value::character(key.chars.front());
  std::vector<Value> chars;
  for (unsigned char c : key.chars) chars.push_back(Value::character(c));
  return list_from(chars);
}

Value chars_value(const std::deque<unsigned char>& chars) {
  std::vector<Value> out;
  for (unsigned char c : chars) out.push_back(Value::character(c));
  return list_from(out);
}

// A key map as a vector of 256 entries: false, a command, or a key map.
Value key_map_value(const KeyMapPtr& map) {
  if (!map) return kFalse;
  std::vector<Value> entries;
  entries.reserve(256);
  for (const KeyEntry& e : map->entries) {
    // An entry may hold the Command alternative with no command in it. It fails this test and, not
    // being a key map either, ends up as false.
    if (const Command* c = std::get_if<Command>(&e); c != nullptr && *c) entries.push_back(command_value(*c));
    else if (const KeyMapPtr* m = std::get_if<KeyMapPtr>(&e)) entries.push_back(key_map_value(*m));
    else entries.push_back(kFalse);
  }
  return make_vector(entries);
}

// Converts a whole nested map, and callers assign only the finished result, so an error in an
// entry leaves the old map in force. False stands for no map at the top level only. A vector used
// under two entries becomes two separate key maps.
KeyMapPtr key_map_of(const char* op, V v, int depth = 0) {
  if (!v.truthy() && depth == 0) return nullptr;
  // The depth limit turns a vector that contains itself into an error instead of endless
  // recursion. The order matters too: vector_length is asked only of a vector.
  if (!vector_p(v) || vector_length(v) != 256 || depth > 255)
    runtime_error(op, "Argument is not a KEY MAP (a vector of 256 entries): ~s", v);
  KeyMapPtr map = make_key_map();
  const std::vector<Value>& entries = vector_elements(v);
  for (std::size_t k = 0; k < 256; ++k) {
    const Value& e = entries[k];
    // A false entry is skipped before the recursive call, which would refuse it at a depth above
    // zero; the slot stays as make_key_map left it.
    if (!e.truthy()) continue;
    if (vector_p(e)) map->entries[k] = key_map_of(op, e, depth + 1);
    else map->entries[k] = command_of(op, e);
  }
  return map;
}

// Each entry becomes a (KEY DOCUMENTATION) list, the shape that help_of reads back.
Value help_value() {
  std::vector<Value> out;
  for (const HelpEntry& e : help) out.push_back(list({key_value(e.key), Value(e.documentation)}));
  return list_from(out);
}

std::deque<HelpEntry> help_of(const char* op, V v) {
  if (!list_p(v)) runtime_error(op, "Argument is not a LIST: ~s", v);
  std::deque<HelpEntry> out;
  for (const Value& e : list_to_vector(v)) {
    // The tests run from left to right, each relying on the one before: length needs a list, and
    // car(cdr(e)) needs two elements. The key itself is checked by key_of below.
    if (!list_p(e) || length(e) != 2 || !string_p(car(cdr(e))))
      runtime_error(op, "Argument is not a (KEY DOCUMENTATION) entry: ~s", e);
    out.push_back({key_of(op, car(e)), string_chars(car(cdr(e)))});
  }
  return out;
}

// ---------------------------------------------------------------------------
// Windows, messages and methods.

Value window_value(Window w) { return w == 0 ? kFalse : make_integer(std::int64_t(w)); }
// Zero reads as false, in line with window_value, so a pane the console lacks shows false for both
// its window and its size.
Value size_value(int n) { return n == 0 ? kFalse : Value(n); }

// Takes the integers that window_value makes. False, which is what a missing pane reads as, is not
// a fixnum and is refused.
Window window_of(const char* op, V v) {
  if (!v.is_fixnum() || v.fixnum_value() < 0) runtime_error(op, "Argument is not a WINDOW: ~s", v);
  return Window(v.fixnum_value());
}

// A value that is not a symbol is an error, but an unknown symbol gives nullopt, because the
// callers differ: send answers false for it and set-window-method! reports an error. Upper-casing
// lets the symbol be written in either case.
std::optional<WindowMessage> message_of(const char* op, V v) {
  if (!symbol_p(v)) runtime_error(op, "Argument is not a SYMBOL: ~s", v);
  std::string name = Operations::upper_case(symbol_name(v));
  if (name == "EXPOSE") return WindowMessage::EXPOSE;
  if (name == "BUTTONPRESS") return WindowMessage::BUTTONPRESS;
  return std::nullopt;
}

Value message_value(WindowMessage m) { return intern(m == WindowMessage::EXPOSE ? "EXPOSE" : "BUTTONPRESS"); }

// A console send in progress: the method it reaches takes its arguments
// and leaves its result here.
struct Sending {
  Window window;
  WindowMessage message;
  std::vector<Value> arguments;
  Value result = Value::undefined();
  // Set by the first matching method. If that method causes a further dispatch of the same message
  // to the same window, the inner one sees the mark and uses the arguments of its own event.
  bool taken = false;
};
// Points to the innermost send's record on the stack of send_value, and is null when no console
// send is running.
Sending* sending = nullptr;

// EXPOSE methods are called without arguments; BUTTONPRESS methods get x, y, button and state, the
// order in which method_args_of and REGION-HANDLER read them.
std::vector<Value> method_arguments(WindowMessage m, const MethodArgs& a) {
  if (m == WindowMessage::EXPOSE) return {};
  return {Value(a.x), Value(a.y), make_integer(a.button), make_integer(a.state)};
}

// A list other than four fixnums leaves the fields as MethodArgs initializes them. Console methods
// lose nothing by this, since they take the original list from sending.
MethodArgs method_args_of(const std::vector<Value>& args) {
  MethodArgs a;
  if (args.size() == 4 && args[0].is_fixnum() && args[1].is_fixnum() && args[2].is_fixnum() && args[3].is_fixnum()) {
    a.x = int(args[0].fixnum_value());
    a.y = int(args[1].fixnum_value());
    a.button = unsigned(args[2].fixnum_value());
    a.state = unsigned(args[3].fixnum_value());
  }
  return a;
}

// Serves two callers. For a window event the arguments are made from MethodArgs and the
// procedure's value is dropped; for a console send the procedure gets the very values sent, of
// whatever number and type, and its value goes back through the Sending record.
struct ConsoleMethod {
  Value procedure;
  Window window;
  WindowMessage message;
  void operator()(const MethodArgs& a) const {
    Sending* s = sending;
    // Window and message must both match, so a method of another window reached while the send
    // runs does not pick up arguments meant for this one.
    bool mine = s != nullptr && !s->taken && s->window == window && s->message == message;
    if (mine) s->taken = true;
    Value result = call(procedure, mine ? s->arguments : method_arguments(message, a));
    flush_stdout();
    // s still points to a live record here: send_value is waiting further up the stack, and inner
    // sends have put sending back but work on records of their own.
    if (mine) s->result = result;
  }
};

Value send_value(Window w, WindowMessage m, std::vector<Value> arguments) {
  Sending s{w, m, std::move(arguments)};
  struct Restore {
    // Saves the outer send, if there is one, before sending is replaced, and puts it back also
    // when an abort or error unwinds. Otherwise sending would point into a stack frame that is
    // gone.
    Sending* saved = sending;
    ~Restore() { sending = saved; }
  } restore;
  sending = &s;
  // With no method found the answer is false. If the method found is not a ConsoleMethod, nothing
  // fills in the result and it stays undefined.
  bool found = send(w, m, method_args_of(s.arguments));
  return found ? s.result : kFalse;
}

Value method_value(const WindowMethodEntry& e) {
  if (const ConsoleMethod* m = e.method.target<ConsoleMethod>()) return m->procedure;
  // The procedure keeps its own copy, so it still works after the entry in window_methods has been
  // replaced.
  WindowMethod method = e.method;
  return toolkit_procedure("WINDOW-METHOD", -1, [method](std::span<const Value> args) {
    method(method_args_of(std::vector<Value>(args.begin(), args.end())));
    return Value::undefined();
  });
}

// Runs from the last entry to the first, giving each as ((WINDOW MESSAGE) . PROCEDURE).
Value window_methods_value() {
  std::vector<Value> out;
  for (auto it = window_methods.rbegin(); it != window_methods.rend(); ++it)
    out.push_back(cons(list({window_value(it->window), message_value(it->message)}), method_value(*it)));
  return list_from(out);
}

Value buttons_value() {
  std::vector<Value> out;
  for (Window b : buttons) out.push_back(window_value(b));
  return list_from(out);
}

// ---------------------------------------------------------------------------
// Regions.

struct RegionMethod {
  // A named type so that region_value can find the procedure again with target<RegionMethod>().
  Value procedure;
  void operator()(int x, int y) const {
    call(procedure, {Value(x), Value(y)});
    flush_stdout();
  }
};

// The record is a snapshot: the region's values are copied into it, and a change to the record
// reaches the toolkit only when a list holding it is assigned to *regions*.
Value region_value(const Region& r) {
  Value method;
  if (const RegionMethod* m = r.method.target<RegionMethod>()) {
    method = m->procedure;
  } else {
    // Copied out of the region, since the new procedure may outlive it.
    std::function<void(int, int)> f = r.method;
    method = toolkit_procedure("REGION-METHOD", 2, [f](std::span<const Value> args) {
      f(int(integer_value(args[0])), int(integer_value(args[1])));
      return Value::undefined();
    });
  }
  // The values must stand in the order of the names in region_record_type. A region for any button
  // has false in the first field.
  return region_record_type().make({r.button ? make_integer(*r.button) : kFalse, make_integer(r.state_mask),
                                    make_integer(r.state), Value(r.x), Value(r.y), Value(r.width),
                                    Value(r.height), method});
}

Value regions_value() {
  std::vector<Value> out;
  for (const Region& r : regions) out.push_back(region_value(r));
  return list_from(out);
}

int int_field(const char* op, V v) {
  if (!v.is_fixnum()) runtime_error(op, "Argument is not an INTEGER: ~s", v);
  return int(v.fixnum_value());
}

// Builds the complete deque before the caller assigns it, so one bad record leaves the present
// regions untouched. The order of the list is kept.
std::deque<Region> regions_of(const char* op, V v) {
  if (!list_p(v)) runtime_error(op, "Argument is not a LIST: ~s", v);
  std::deque<Region> out;
  for (const Value& r : list_to_vector(v)) {
    if (!region_record_type().is(r)) runtime_error(op, "Argument is not a REGION: ~s", r);
    // The elements include a slot at index 0 ahead of the fields, so button is f[1] and method is
    // f[8].
    const std::vector<Value>& f = vector_elements(r);
    Region region;
    // A false button leaves region.button empty, the state that region_value shows as false.
    if (f[1].truthy()) region.button = unsigned(int_field(op, f[1]));
    region.state_mask = unsigned(int_field(op, f[2]));
    region.state = unsigned(int_field(op, f[3]));
    region.x = int_field(op, f[4]);
    region.y = int_field(op, f[5]);
    region.width = int_field(op, f[6]);
    region.height = int_field(op, f[7]);
    region.method = RegionMethod{procedure_of(op, f[8])};
    out.push_back(std::move(region));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Transcript lines.

Value transcript_value() {
  std::vector<Value> out;
  for (const TranscriptLine& l : transcript)
    out.push_back(list({intern(l.kind == TranscriptLine::Kind::USER ? "USER" : "SYSTEM"), Value(l.text)}));
  return list_from(out);
}

// Inverse of transcript_value; the kind may be written in either case because it is upper-cased
// before the comparison.
std::deque<TranscriptLine> transcript_of(const char* op, V v) {
  if (!list_p(v)) runtime_error(op, "Argument is not a LIST: ~s", v);
  std::deque<TranscriptLine> out;
  for (const Value& l : list_to_vector(v)) {
    if (!list_p(l) || length(l) != 2 || !symbol_p(car(l)) || !string_p(car(cdr(l))))
      runtime_error(op, "Argument is not a transcript line (USER or SYSTEM, and a string): ~s", l);
    std::string kind = Operations::upper_case(symbol_name(car(l)));
    if (kind != "USER" && kind != "SYSTEM")
      runtime_error(op, "Argument is not a transcript line (USER or SYSTEM, and a string): ~s", l);
    // The test above has left only two kinds, so whatever is not USER is SYSTEM.
    out.push_back({kind == "USER" ? TranscriptLine::Kind::USER : TranscriptLine::Kind::SYSTEM,
                   string_chars(car(cdr(l)))});
  }
  return out;
}

// ---------------------------------------------------------------------------
// The console's window as an application's window.

Window taken_over = 0;

// Does the set-up once for each window and may therefore stand at the start of any operation.
// need_display has to come first, since it can be what brings the window into being.
void application_window(const char* op) {
  need_display(op);
  if (window == 0) runtime_error(op, "No display is open");
  // Returning here also protects what the console has changed since: a second pass would put the
  // default methods back over those stored with set-window-method!.
  if (taken_over == window) return;
  taken_over = window;
  // Sizes the console set before the take-over are positive and stay. Otherwise the height follows
  // the font: a text_height of 13 gives buttons 17 high.
  if (button_width <= 0) button_width = 100;
  if (button_height <= 0) button_height = text_height + 4;
  select_input(idle_event_mask);
  {
    XlibGuard guard;
    // What the window reported of its own mapping before: the event loop
    // knows no structure events.
    XSync(display_, False);
    XEvent e;
    // Captures nothing, so it converts to the plain function pointer that XCheckIfEvent takes.
    auto structure = [](Display*, XEvent* ev, XPointer) -> Bool {
      switch (ev->type) {
        case MapNotify:
        case UnmapNotify:
        case ConfigureNotify:
        case ReparentNotify:
        case GravityNotify:
        case CirculateNotify:
        case DestroyNotify:
          return True;
        default:
          return False;
      }
    };
    // Each call removes one matching event and the loop ends when none is left. Other events, such
    // as key presses already typed, stay queued in their order. The XSync before it has brought in
    // what the server had sent, and its False argument keeps the queue from being discarded.
    while (XCheckIfEvent(display_, &e, structure, nullptr)) {
    }
  }
  Window pane = display_pane;
  // Both default methods are stored as ConsoleMethod, so that a console send to them returns their
  // boolean and *window-methods* shows the procedures themselves.
  set_window_method(pane, WindowMessage::EXPOSE,
                    ConsoleMethod{toolkit_procedure("REDRAW-DISPLAY-PANE", 0,
                                                    [](std::span<const Value>) {
                                                      return Value::boolean(redraw_display_pane());
                                                    }),
                                  pane, WindowMessage::EXPOSE});
  set_window_method(pane, WindowMessage::BUTTONPRESS,
                    ConsoleMethod{toolkit_procedure("REGION-HANDLER", 4,
                                                    [](std::span<const Value> a) {
                                                      return Value::boolean(region_handler(
                                                          int(integer_value(a[0])), int(integer_value(a[1])),
                                                          unsigned(integer_value(a[2])),
                                                          unsigned(integer_value(a[3]))));
                                                    }),
                                  pane, WindowMessage::BUTTONPRESS});
  // The exposure of a window first mapped, without clearing what the
  // console has drawn there already.
  XlibGuard guard;
  // Zero initialization leaves x, y and count at 0: the rectangle starts at the corner of the
  // pane, and a count of 0 says that no further Expose event follows.
  XEvent expose{};
  expose.xexpose.type = Expose;
  expose.xexpose.display = display_;
  expose.xexpose.window = window;
  expose.xexpose.width = display_pane_width;
  expose.xexpose.height = display_pane_height;
  // The event goes through the server and comes back into the queue, so the exposure is handled
  // when events are next read, not here. Xlib buffers requests, hence the flush after it.
  XSendEvent(display_, window, False, ExposureMask, &expose);
  XFlush(display_);
}

// Zero is refused, so the console cannot bring a button size back to the unset state that
// application_window fills in.
int positive(const char* op, V v) {
  if (!v.is_fixnum() || v.fixnum_value() <= 0) runtime_error(op, "Argument is not a positive INTEGER: ~s", v);
  return int(v.fixnum_value());
}

}  // namespace

// Keeps a pointer to ops for operation_value, so ops must outlive the procedures and globals
// registered here.
void register_application_operations(Operations& ops) {
  table = &ops;

  // Key maps and the help listing.
  ops.define("define-key", {"key", "documentation", "command"},
             [](OperationName self, V key, std::string documentation, V command) {
               // Key and command are both converted before define_key runs, so a wrong argument
               // leaves the key map and the help listing as they were.
               Key k = key_of(self.upper, key);
               Command c = command_of(self.upper, command);
               define_key(k, documentation, c);
               return procedure_of(self.upper, command);
             });
  ops.define("abort-command", {}, [] { return guarded([] { abort_command(); return Value::undefined(); }); });
  struct HelpOp {
    const char* name;
    void (*fn)();
  };
  static const HelpOp help_ops[] = {
      {"help-command", help_command},
      {"help-scroll-up-line-command", help_scroll_up_line_command},
      {"help-scroll-down-line-command", help_scroll_down_line_command},
      {"help-scroll-up-page-command", help_scroll_up_page_command},
      {"help-scroll-down-page-command", help_scroll_down_page_command},
      {"help-scroll-beginning-command", help_scroll_beginning_command},
      {"help-scroll-end-command", help_scroll_end_command},
  };
  for (const HelpOp& h : help_ops) {
    // The pointer is copied out of the table entry, and the lambdas capture that copy by value
    // rather than the loop variable.
    void (*fn)() = h.fn;
    ops.define(h.name, {}, [fn] { return guarded([fn] { fn(); return Value::undefined(); }); });
  }
  // Reading builds a new vector, so changing an element of it binds nothing until the vector is
  // assigned back to the global. The same holds for *help-comtab*.
  ops.define_global("*comtab*", [] { return key_map_value(comtab); },
                    [](V v) { comtab = key_map_of("*COMTAB*", v); });
  ops.define_global("*help-comtab*", [] { return key_map_value(help_comtab); },
                    [](V v) { help_comtab = key_map_of("*HELP-COMTAB*", v); });
  ops.define_global("*help*", help_value, [](V v) { help = help_of("*HELP*", v); });
  ops.define_variable("*help?*", &help_p);
  ops.define_variable("*first-help-line*", &first_help_line);
  ops.define_global("*abort-key*", [] { return abort_key ? key_value(*abort_key) : kFalse; },
                    [](V v) {
                      // False means no abort key at all. Otherwise key_of finishes its checks
                      // before abort_key changes.
                      if (v.truthy()) abort_key = key_of("*ABORT-KEY*", v);
                      else abort_key.reset();
                    });
  ops.define_global("return", [] { return Value::character(return_); });
  ops.define_global("escape", [] { return Value::character(escape); });
  ops.define_global("delete", [] { return Value::character(delete_); });

  // Window methods.
  ops.define("set-window-method!", {"window", "message", "procedure"}, [](OperationName self, V w, V m, V procedure) {
    Window window_id = window_of(self.upper, w);
    std::optional<WindowMessage> message = message_of(self.upper, m);
    if (!message) runtime_error(self.upper, "Argument is not EXPOSE or BUTTONPRESS: ~s", m);
    Value proc = procedure_of(self.upper, procedure);
    // Window and message are stored a second time inside the method, because it must recognize a
    // send addressed to itself.
    set_window_method(window_id, *message, ConsoleMethod{proc, window_id, *message});
    return window_methods_value();
  });
  ops.define("send", {"window", "message", "arguments"}, [](OperationName self, V w, V m, V arguments) {
    Window window_id = window_of(self.upper, w);
    std::optional<WindowMessage> message = message_of(self.upper, m);
    // Checked before the unknown message is answered, so arguments that are not a list are an
    // error even when the message would only give false.
    if (!list_p(arguments)) runtime_error(self.upper, "Argument is not a LIST: ~s", arguments);
    if (!message) return kFalse;
    return guarded([&] { return send_value(window_id, *message, list_to_vector(arguments)); });
  });
  ops.define_global("*window-methods*", window_methods_value);

  // Panes.
  ops.define("redraw-buttons", {}, [] { return guarded([] { redraw_buttons(); return Value::undefined(); }); });
  struct RedrawOp {
    const char* name;
    bool (*fn)();
  };
  static const RedrawOp redraws[] = {
      {"redraw-display-pane", redraw_display_pane},   {"redraw-transcript-pane", redraw_transcript_pane},
      {"redraw-echo-pane", redraw_echo_pane},         {"redraw-status-pane", redraw_status_pane},
      {"redraw-message-pane", redraw_message_pane},
  };
  // Registered apart from the help commands because these functions return a bool, which the
  // console gets as the value.
  for (const RedrawOp& r : redraws) {
    bool (*fn)() = r.fn;
    ops.define(r.name, {}, [fn] { return guarded([fn] { return Value::boolean(fn()); }); });
  }
  // The pane globals from here to *status-pane-width* are given a reader and no writer. They are
  // read at the time of use, so they follow the toolkit's variables.
  ops.define_global("*display-pane*", [] { return window_value(display_pane); });
  ops.define_global("*display-pane-width*", [] { return size_value(display_pane_width); });
  ops.define_global("*display-pane-height*", [] { return size_value(display_pane_height); });
  ops.define_global("*transcript-pane*", [] { return window_value(transcript_pane); });
  ops.define_global("*transcript-pane-height*", [] { return size_value(transcript_pane_height); });
  ops.define_global("*echo-pane*", [] { return window_value(echo_pane); });
  ops.define_global("*echo-pane-height*", [] { return size_value(echo_pane_height); });
  ops.define_global("*status-pane*", [] { return window_value(status_pane); });
  ops.define_global("*message-pane*", [] { return window_value(message_pane); });
  ops.define_global("*who-line-height*", [] { return size_value(who_line_height); });
  ops.define_global("*status-pane-width*", [] { return size_value(status_pane_width); });
  ops.define_global("*redraw-procedure*", [] { return thunk_value(redraw_procedure, "REDRAW-PROCEDURE"); },
                    [](V v) { redraw_procedure = thunk_of("*REDRAW-PROCEDURE*", v); });
  ops.define_variable("*clear-display-pane?*", &clear_display_pane_p);
  ops.define_global("*regions*", regions_value, [](V v) { regions = regions_of("*REGIONS*", v); });
  ops.define_global("*transcript*", transcript_value, [](V v) { transcript = transcript_of("*TRANSCRIPT*", v); });
  ops.define_variable("*input*", &input);
  ops.define_variable("*input-position*", &input_position);
  ops.define_variable("*status*", &status_);
  ops.define_variable("*message*", &message_);
  ops.define_global("*prefix*", [] { return chars_value(prefix); },
                    [](V v) {
                      if (!list_p(v)) runtime_error("*PREFIX*", "Argument is not a LIST: ~s", v);
                      // Collected apart and assigned at the end, so an element that is not a
                      // character leaves the old prefix in place.
                      std::deque<unsigned char> chars;
                      for (const Value& c : list_to_vector(v)) chars.push_back(char_of("*PREFIX*", c));
                      prefix = chars;
                    });
  ops.define_global("*buttons*", buttons_value);
  // Reads as false while the width is still 0, that is, until the console sets it or the window is
  // taken over.
  ops.define_global("*button-width*", [] { return size_value(button_width); },
                    [](V v) { button_width = positive("*BUTTON-WIDTH*", v); });
  ops.define_global("*button-height*", [] { return size_value(button_height); },
                    [](V v) { button_height = positive("*BUTTON-HEIGHT*", v); });
  ops.define_global("*abort-button*", [] { return window_value(abort_button); });
  ops.define_variable("*pause?*", &pause_p);
  // Unlike *redraw-procedure*, this has no empty state: false gets no special treatment and goes
  // to procedure_of like other values.
  ops.define_global("kill-application", kill_value,
                    [](V v) { kill_application = KillProcedure{procedure_of("KILL-APPLICATION", v)}; });

  // Buttons and messages.
  ops.define("define-button", {"column", "row", "label", "bold?", "command"},
             [](OperationName self, int column, int row, V label, V bold, V command) {
               // Label and command are checked before application_window, so that a call with
               // wrong arguments does not take over the window.
               if (!string_p(label) && !procedure_p(label))
                 runtime_error(self.upper, "Argument is not a STRING: ~s", label);
               Command c = command_of(self.upper, command);
               application_window(self.upper);
               // A string is a fixed label; a procedure is called when the toolkit asks for the
               // label, and its value is checked then. The operation's name is copied into a
               // string because the callable outlives this call and its parameters.
               Shown<std::string> shown_label = string_p(label) ? Shown<std::string>(string_chars(label))
                                                                : Shown<std::string>([label, op = std::string(self.upper)] {
                                                                    Value v = call(label, {});
                                                                    if (!string_p(v))
                                                                      runtime_error(op,
                                                                                    "Argument is not a STRING: ~s", v);
                                                                    return string_chars(v);
                                                                  });
               // Only a procedure is evaluated later; any other value is fixed now by its truth,
               // so a string or a number means bold.
               Shown<bool> shown_bold = procedure_p(bold) ? Shown<bool>([bold] { return call(bold, {}).truthy(); })
                                                          : Shown<bool>(bold.truthy());
               define_button(column, row, shown_label, shown_bold, c);
               {
                 XlibGuard guard;
                 // define_button has put the new button at the front of buttons.
                 XMapWindow(display_, buttons.front());
                 XFlush(display_);
               }
               return buttons_value();
             });
  ops.define("say", {"text"}, [](std::string text) { return guarded([&] { say(text); return Value::undefined(); }); });
  ops.define("status", {"text"},
             [](std::string text) { return guarded([&] { status(text); return Value::undefined(); }); });
  ops.define("message", {"text"},
             [](std::string text) { return guarded([&] { message(text); return Value::undefined(); }); });
  ops.define("set-pause!", {"flag"},
             [](bool flag) { return guarded([&] { set_pause(flag); return Value::undefined(); }); });
  ops.define("pause", {}, [](OperationName self) {
    // With pausing switched off the answer is false at once, before the display is needed or a
    // window is taken over.
    if (!pause_p) return kFalse;
    application_window(self.upper);
    flush_stdout();
    return guarded([] { return Value::boolean(pause()); });
  });
  ops.define("set-kill-application!", {"procedure"}, [](ProcedureArg procedure) {
    kill_application = KillProcedure{procedure.value};
  });

  // Regions, abort polling and pointer tracking.
  ops.define("define-region", {"x", "y", "width", "height", "method"},
             [](int x, int y, int width, int height, ProcedureArg method) {
               define_region(x, y, width, height, RegionMethod{method.value});
               return regions_value();
             });
  ops.define("define-button-specific-region", {"button", "state-mask", "state", "x", "y", "width", "height", "method"},
             [](OperationName self, V button, int state_mask, int state, int x, int y, int width, int height,
                ProcedureArg method) {
               if (button.truthy()) {
                 // define_button_specific_region wants a definite button number, so the case
                 // without one builds the region itself and puts it at the front of the list.
                 define_button_specific_region(unsigned(int_field(self.upper, button)), unsigned(state_mask),
                                               unsigned(state), x, y, width, height, RegionMethod{method.value});
               } else {
                 // Any button, as the record allows.
                 regions.push_front({std::nullopt, unsigned(state_mask), unsigned(state), x, y, width, height,
                                     RegionMethod{method.value}});
               }
               return regions_value();
             });
  // The same function as the default BUTTONPRESS method of the display pane; here the console can
  // try out its regions with made-up coordinates, without a press.
  ops.define("region-handler", {"x", "y", "button", "state"}, [](int x, int y, int button, int state) {
    return guarded([&] { return Value::boolean(region_handler(x, y, unsigned(button), unsigned(state))); });
  });
  ops.define("abort?", {}, [](OperationName self) {
    application_window(self.upper);
    return guarded([] { return Value::boolean(abort_p()); });
  });
  ops.define("tracking-pointer", {"erase?", "press?", "procedure"},
             [](OperationName self, bool erase, bool press, ProcedureArg procedure) {
               application_window(self.upper);
               flush_stdout();
               return guarded([&] {
                 // The procedure's output is flushed after each position, so it appears while
                 // tracking is still going on. The pair returned at the end becomes an (x y) list.
                 std::pair<int, int> p = tracking_pointer(erase, press, [&](int x, int y) {
                   call(procedure.value, {Value(x), Value(y)});
                   flush_stdout();
                 });
                 return list({Value(p.first), Value(p.second)});
               });
             });

  // The event loop.
  ops.define("process-events", {}, [](OperationName self) {
    application_window(self.upper);
    flush_stdout();
    return guarded([] {
      // A counter and not a flag, because a command run by the loop may call process-events again;
      // when the inner loop ends, quit must still find the outer one. The destructor also counts
      // down when an abort or error leaves the loop.
      ++loops;
      struct Leave {
        ~Leave() { --loops; }
      } leave;
      return process_events();
    });
  });
  ops.define("quit", {}, [](OperationName self) {
    // Tested first, because outside a loop nothing would receive the quit; guarded is no help, as
    // it catches aborts only.
    if (loops == 0) runtime_error(self.upper, "No event loop is running");
    quit();
  });
  // Inside process-events the abort passes through the nested guarded to the loop; at top level
  // this guarded is the outermost and reports that no command is running.
  ops.define("abort", {}, [] { return guarded([] { abort(); return Value::undefined(); }); });
  // Follows the rules of *redraw-procedure*: false clears the hook, and a procedure stored here
  // reads back as itself.
  ops.define_global("*post-initialize-procedure*",
                    [] { return thunk_value(post_initialize_procedure, "POST-INITIALIZE-PROCEDURE"); },
                    [](V v) { post_initialize_procedure = thunk_of("*POST-INITIALIZE-PROCEDURE*", v); });
}

}  // namespace caldrakit
