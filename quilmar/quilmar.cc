#include "quilmar/quilmar.h"

#include <cmath>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/utils.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/listing.h"
#include "events/series.h"
#include "images/image_size.h"
#include "events/primitives.h"
#include "models/parameters.h"
#include "stability/kinematic.h"

namespace marlib {

using namespace caldrakit;

namespace {

constexpr const char* usage_text =
    "~a [[-fast|-cheap]] [-event-definition-set-name type] [-delta #] [-fuzz #] [-movak2001] "
    "pathname";

struct Parser {
  const std::vector<std::string>& args;
  std::string program_name;
  std::size_t next = 1;

  [[noreturn]] void fail() const { usage(usage_text, program_name); }

  // A value that must follow its option.
  const std::string& argument() {
    if (next >= args.size()) fail();
    return args[next++];
  }

  // The text as a number of the value text form with an integral value; an
  // integral floating-point number stays floating-point.
  Value integer_argument() {
    Value n = string_to_number(argument());
    if (!number_p(n)) fail();
    if (flonum_p(n)) {
      double d = flonum_value(n);
      if (!std::isfinite(d) || std::floor(d) != d) fail();
    }
    return n;
  }
};

}  // namespace

QuilmarOptions parse_quilmar_command_line(const std::vector<std::string>& args) {
  Parser p{args, args.empty() ? std::string("quilmar") : args[0]};
  QuilmarOptions o;
  bool set_name_given = false, delta_given = false, fuzz_given = false;
  while (true) {
    if (p.next >= args.size()) p.fail();
    const std::string& a = args[p.next++];
    if (a == "-fast") {
      if (o.fast || o.cheap) p.fail();
      o.fast = true;
    } else if (a == "-cheap") {
      if (o.fast || o.cheap) p.fail();
      o.cheap = true;
    } else if (a == "-event-definition-set-name") {
      if (set_name_given) p.fail();
      set_name_given = true;
      o.set_name = p.argument();
    } else if (a == "-delta") {
      if (delta_given) p.fail();
      delta_given = true;
      o.delta = p.integer_argument();
    } else if (a == "-fuzz") {
      if (fuzz_given) p.fail();
      fuzz_given = true;
      o.fuzz = p.integer_argument();
    } else if (a == "-movak2001") {
      if (o.movak2001) p.fail();
      o.movak2001 = true;
    } else if (a == "-usage") {
      p.fail();
    } else {
      o.pathname = a;
      if (p.next < args.size()) p.fail();
      return o;
    }
  }
}

void settle_quilmar_parameters(QuilmarOptions& o) {
  if (o.movak2001) {
    o.fast = false;
    o.cheap = false;
    o.set_name = "movak2001";
    o.delta = Value(2);
    o.fuzz = Value(0);
    movak2001_bug_p = true;
  }
  width = 320;
  height = 240;
  fast_p = o.fast ? o.fast : o.cheap;
  cheap_p = o.cheap;
  if (o.set_name != "movak2001" && o.set_name != "debugging" && o.set_name != "default")
    panic("Unknown event-defintion--set name");
  event_definition_set_name = Value(o.set_name);
  delta = o.delta;
  fuzz = o.fuzz;
  kinematic_models_cache.clear();
}

std::string polygon_movie_pathname(const std::string& p) { return replace_extension(p, "polygon-movie"); }

std::string colours_pathname(const std::string& p) { return replace_extension(p, "colours"); }

std::string model_pathname(const std::string& p, int frame) {
  return replace_extension(format_string("~a-~s-most-preferred-model", strip_extension(p), frame), "kgp");
}

std::string events_pathname(const std::string& p) {
  return default_extension(format_string("~a-events", strip_extension(p)), "text");
}

namespace {

void read_inputs(const std::string& pathname) {
  polygon_movie = caldrakit::polygon_movie_from_value(read_object_from_file(polygon_movie_pathname(pathname)));
  colours = kFalse;
  std::string colours_file = colours_pathname(pathname);
  if (can_open_file_for_input_p(colours_file)) colours = read_object_from_file(colours_file);
  kinematic_models.clear();
  for (int i = 0;; ++i) {
    std::string name = model_pathname(pathname, i);
    if (!can_open_file_for_input_p(name)) break;
    Value contents = read_object_from_file(name);
    if (!list_p(contents) || length(contents) < 2)
      runtime_error("READ-MODELS", "Not a list of polygons and models: ~s", Value(name));
    kinematic_models.push_back(kinematic_models_from_value(second(contents)));
  }
}

}  // namespace

int quilmar_main(const std::vector<std::string>& args) {
  QuilmarOptions options = parse_quilmar_command_line(args);
  settle_quilmar_parameters(options);
  const std::string& pathname = options.pathname;
  std::string output = events_pathname(pathname);  // refuses "-" before anything is read
  read_inputs(pathname);
  if (kinematic_models.size() < polygon_movie.size()) {
    long frame = long(kinematic_models.size());
    runtime_error("PRECOMPUTE!", "No model for frame ~s: ~s cannot be opened", Value(frame),
                  Value(model_pathname(pathname, int(frame))));
  }
  precompute();
  write_file_atomically(output, [](OStream& out) {
    event_listing({}, [&](const std::string& line) {
      out.put(line);
      out.put('\n');
    });
  });
  return 0;
}

}  // namespace marlib
