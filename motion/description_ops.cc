/*
 * Makes the signal, speech and description functions callable by name, by entering a small adapter
 * for each in an Operations table. The adapters pass the arguments on, and a few check them or
 * look up a port first. Families of like operations come from local tables of names and function
 * pointers, whose entries are copied into the closures because the tables end with the function
 * that holds them. Module globals are bound by address or through getters and setters, so programs
 * and the C++ code work on the same variables.
 */
#include "motion/description_ops.h"

#include <vector>

#include "core/error.h"
#include "core/ports.h"

#include "motion/describe.h"
#include "motion/signals.h"
#include "motion/speech.h"

namespace marlib {

namespace {

using caldrakit::OperationName;
using caldrakit::Operations;
using V = const Value&;

// The operations are derived from the record type, so a field added there changes the argument
// count of make-signal and brings its own accessors.
void define_signal_record(Operations& ops) {
  const caldrakit::RecordType& type = signal_record_type();
  const int n = int(type.field_count());
  // The least and the greatest argument count are both n, so a signal is made with a value for
  // every field, in field order. The closures hold a reference to the record type, which must
  // outlive the table.
  ops.define_raw("make-signal", {}, n, n,
                 [&type](std::span<const Value> a) { return type.make(std::vector<Value>(a.begin(), a.end())); });
  ops.define("signal?", {"x"}, [](V x) { return signal_p(x); });
  // A field named x yields signal-x, set-signal-x! and local-set-signal-x!. The index f is
  // captured by value because it changes with each turn of the loop.
  for (std::size_t f = 0; f < type.field_count(); ++f) {
    const std::string field = "signal-" + type.field_name(f);
    ops.define(field, {"signal"}, [&type, f](V r) { return type.get(r, f); });
    ops.define("set-" + field + "!", {"signal", "value"}, [&type, f](V r, V x) { type.set(r, f, x); });
    ops.define("local-set-" + field + "!", {"signal", "value"}, [&type, f](V r, V x) { type.local_set(r, f, x); });
  }
}

// The byte-order readers and writers on the ports of open-input-file and
// open-output-file.
void define_byte_ports(Operations& ops) {
  using Reader = Value (*)(caldrakit::IStream&);
  // Each row ties an operation's name to its upper-case form, which goes along with the port
  // lookup, and to the function that reads from the stream.
  const struct {
    const char* name;
    const char* upper;
    Reader read;
  } readers[] = {
      {"read-unsigned-little-endian-double-byte", "READ-UNSIGNED-LITTLE-ENDIAN-DOUBLE-BYTE",
       read_unsigned_little_endian_double_byte},
      {"read-unsigned-big-endian-double-byte", "READ-UNSIGNED-BIG-ENDIAN-DOUBLE-BYTE",
       read_unsigned_big_endian_double_byte},
      {"read-signed-little-endian-double-byte", "READ-SIGNED-LITTLE-ENDIAN-DOUBLE-BYTE",
       read_signed_little_endian_double_byte},
      {"read-signed-big-endian-double-byte", "READ-SIGNED-BIG-ENDIAN-DOUBLE-BYTE", read_signed_big_endian_double_byte},
      {"read-unsigned-little-endian-quad-byte", "READ-UNSIGNED-LITTLE-ENDIAN-QUAD-BYTE",
       read_unsigned_little_endian_quad_byte},
      {"read-unsigned-big-endian-quad-byte", "READ-UNSIGNED-BIG-ENDIAN-QUAD-BYTE", read_unsigned_big_endian_quad_byte},
      {"read-signed-little-endian-quad-byte", "READ-SIGNED-LITTLE-ENDIAN-QUAD-BYTE",
       read_signed_little_endian_quad_byte},
      {"read-signed-big-endian-quad-byte", "READ-SIGNED-BIG-ENDIAN-QUAD-BYTE", read_signed_big_endian_quad_byte},
  };
  // r is copied into the closure, as the array is gone by the time the operation runs. The names
  // it points to are string literals and last as long as the program.
  for (const auto& r : readers)
    ops.define(r.name, {"port"}, [r](V port) { return r.read(caldrakit::input_port_stream(port, r.upper)); });

  using Writer = void (*)(const Value&, std::FILE*);
  // The writers take a FILE where the readers take a stream, so the port is looked up through a
  // different call.
  const struct {
    const char* name;
    const char* upper;
    Writer write;
  } writers[] = {
      {"write-little-endian-double-byte", "WRITE-LITTLE-ENDIAN-DOUBLE-BYTE", write_little_endian_double_byte},
      {"write-big-endian-double-byte", "WRITE-BIG-ENDIAN-DOUBLE-BYTE", write_big_endian_double_byte},
      {"write-little-endian-quad-byte", "WRITE-LITTLE-ENDIAN-QUAD-BYTE", write_little_endian_quad_byte},
      {"write-big-endian-quad-byte", "WRITE-BIG-ENDIAN-QUAD-BYTE", write_big_endian_quad_byte},
  };
  // The arguments come as x and then port, and the closure keeps its own copy of the row, as with
  // the readers.
  for (const auto& w : writers)
    ops.define(w.name, {"x", "port"}, [w](V x, V port) {
      // The integer is checked before the port, as the writers check it
      // before they write.
      if (!caldrakit::number_p(x)) caldrakit::runtime_error(w.upper, "Argument is not a NUMBER: ~s", x);
      // A number such as 2.5 passes the test above and stops here, while a string already fails
      // above with an error that carries the operation's name.
      if (!x.is_fixnum()) caldrakit::panic("OBJECT is not an exact integer");
      w.write(x, caldrakit::output_port_file(port, w.upper));
    });
}

// The type of a lambda's parameter decides what it receives: V takes the value as it is, while
// std::string takes it already converted. The adapters for V make no check of their own, so checks
// on type or index are up to the functions they call.
void define_signals(Operations& ops) {
  define_signal_record(ops);
  ops.define("min-index", {"signal"}, [](V s) { return min_index(s); });
  ops.define("max-index", {"signal"}, [](V s) { return max_index(s); });
  ops.define("sample-rate", {"signal"}, [](V s) { return sample_rate(s); });
  ops.define("signal-ref", {"signal", "i"}, [](V s, V i) { return signal_ref(s, i); });
  ops.define("make-float-vector", {"n"}, [](V n) { return make_float_vector(n); });
  ops.define("free-float-vector", {"vector"}, [](V v) { free_float_vector(v); });
  ops.define("float-vector-set!", {"vector", "i", "x"}, [](V v, V i, V x) { float_vector_set(v, i, x); });
  ops.define("float-vector-ref", {"float-vector", "i"}, [](V v, V i) { return float_vector_ref(v, i); });
  // A leading OperationName is not one of the caller's arguments: the operation takes just the
  // port, and self supplies the upper-case name for the port lookup.
  ops.define("c-file-length", {"port"}, [](OperationName self, V port) -> caldrakit::Value {
    return caldrakit::make_integer(native::file_length(caldrakit::input_port_file(port, self.upper)));
  });
  ops.define("mapped-au/fea-sd-file-ref", {"file", "i"}, [](V f, V i) { return mapped_au_fea_sd_file_ref(f, i); });
  ops.define("mapped-file->signal", {"pathname"}, [](std::string p) { return mapped_file_to_signal(p); });
  ops.define("big-endian-fea?", {"pathname"}, [](std::string p) { return big_endian_fea_p(p); });
  ops.define("little-endian-fea?", {"pathname"}, [](std::string p) { return little_endian_fea_p(p); });
  ops.define("make-mapped-big-endian-fea-sd-file", {"pathname"},
             [](std::string p) { return make_mapped_big_endian_fea_sd_file(p); });
  ops.define("make-mapped-little-endian-fea-sd-file", {"pathname"},
             [](std::string p) { return make_mapped_little_endian_fea_sd_file(p); });

  ops.define("low-byte", {"x"}, [](V x) { return low_byte(x); });
  ops.define("arithmetic-shift-byte-right", {"x"}, [](V x) { return arithmetic_shift_byte_right(x); });
  // The high byte comes first, in the argument list as in the call.
  ops.define("double-byte->unsigned-integer", {"hi", "lo"},
             [](V hi, V lo) { return double_byte_to_unsigned_integer(hi, lo); });
  ops.define("double-byte->signed-integer", {"hi", "lo"},
             [](V hi, V lo) { return double_byte_to_signed_integer(hi, lo); });
  // The letters a to d stand for b3 down to b0 and are passed on in that order, so swapping two of
  // them would change the number without an error.
  ops.define("quad-byte->unsigned-integer", {"b3", "b2", "b1", "b0"},
             [](V a, V b, V c, V d) { return quad_byte_to_unsigned_integer(a, b, c, d); });
  ops.define("quad-byte->signed-integer", {"b3", "b2", "b1", "b0"},
             [](V a, V b, V c, V d) { return quad_byte_to_signed_integer(a, b, c, d); });
  define_byte_ports(ops);
}

void define_speech(Operations& ops) {
  ops.define("speak", {"text"}, [](std::string text) { speak(text); });
  ops.define("word->signal", {"word"}, [](std::string word) { return word_to_signal(word); });
  ops.define("signal->/dev/dsp", {"signal"}, [](V s) { signal_to_dev_dsp(s); });
  // The cache has a setter of its own so that a value that is not a list is turned down before the
  // assignment, which leaves the old cache in place.
  ops.define_global("*spoken-word-cache*", [] { return spoken_word_cache; }, [](V v) {
    if (!caldrakit::list_p(v)) caldrakit::runtime_error("*SPOKEN-WORD-CACHE*", "Argument is not a LIST: ~s", v);
    spoken_word_cache = v;
  });
  // Bound by address, so a value set by a program is the one the C++ code reads next.
  ops.define_variable("*sound-device*", &sound_device);
  ops.define_variable("*spoken-word-template*", &spoken_word_template);
}

using Describe1 = Value (*)(bool, V, V, V);
using Describe2 = Value (*)(bool, V, V, V, V);

// interpret checks the psi's feature list before it calls a describe function. The single
// operations below go straight to the function, so their caller has to pass a psi with the
// features that function reads.
void define_descriptions(Operations& ops) {
  ops.define("interpret", {"report-unknown?", "psi"}, [](bool report, V psi) { return interpret(report, psi); });
  const std::pair<const char*, Describe1> objects[] = {{"describe-motion", describe_motion},
                                                       {"describe-acceleration", describe_acceleration},
                                                       {"describe-rotation", describe_rotation},
                                                       {"describe-growth", describe_growth},
                                                       {"describe-stretching", describe_stretching}};
  // All five functions share one signature, so a single adapter serves them. It copies the
  // function pointer, because the array ends with this function.
  for (const auto& [name, fn] : objects)
    ops.define(name, {"report-unknown?", "psi", "u", "k"},
               [fn](bool report, V psi, V u, V k) { return fn(report, psi, u, k); });
  const std::pair<const char*, Describe2> pairs[] = {
      {"describe-relative-position", describe_relative_position},
      {"describe-relative-motion", describe_relative_motion},
      {"describe-changing-relative-position", describe_changing_relative_position}};
  // k1 is the subject of the sentence and k2 the object it is compared with. interpret only asks
  // for k2 below k1, but here the two are passed on in whatever order they are given.
  for (const auto& [name, fn] : pairs)
    ops.define(name, {"report-unknown?", "psi", "u", "k1", "k2"},
               [fn](bool report, V psi, V u, V k1, V k2) { return fn(report, psi, u, k1, k2); });
  // The table is the caller's own choice and does not follow *language*. It needs eight elements,
  // since the index runs from 0 to 7.
  ops.define("describe-angle", {"angle", "table"}, [](double angle, V table) { return describe_angle(angle, table); });
  ops.define("describe-rate", {"x", "slow", "fast"},
             [](double x, double slow, double fast) { return describe_rate(x, slow, fast); });
  ops.define("describe-angular-velocity", {"w"}, [](double w) { return describe_angular_velocity(w); });
  ops.define("role", {"k"}, [](V k) { return role(k); });
  ops.define("english-event-name->language", {"name"},
             [](std::string name) { return english_event_name_to_language(name); });

  // The setter stores whatever it is given; the test for the two known symbols comes when a word
  // is next needed.
  ops.define_global("*language*", [] { return language; }, [](V v) { language = v; });
  ops.define_global("*roles*", [] { return roles; }, [](V v) { roles = v; });
  // The direction tables get a getter and no setter, and all four can be read whatever the
  // language is.
  ops.define_global("*english-velocity-descriptions*", [] { return english_velocity_descriptions(); });
  ops.define_global("*english-relative-position-descriptions*",
                    [] { return english_relative_position_descriptions(); });
  ops.define_global("*japanese-velocity-descriptions*", [] { return japanese_velocity_descriptions(); });
  ops.define_global("*japanese-relative-position-descriptions*",
                    [] { return japanese_relative_position_descriptions(); });
  // A threshold can be reached by programs only through its row here, so a new one needs a row as
  // well as its definition. The describe functions read these doubles at each call, and a changed
  // value holds from the next sentence on.
  const std::pair<const char*, double*> thresholds[] = {
      {"*motion-threshold*", &motion_threshold},
      {"*sigma-threshold*", &sigma_threshold},
      {"*kappa-threshold*", &kappa_threshold},
      {"*slow-motion-threshold*", &slow_motion_threshold},
      {"*fast-motion-threshold*", &fast_motion_threshold},
      {"*acceleration-threshold*", &acceleration_threshold},
      {"*slow-acceleration-threshold*", &slow_acceleration_threshold},
      {"*fast-acceleration-threshold*", &fast_acceleration_threshold},
      {"*rotation-threshold*", &rotation_threshold},
      {"*slow-rotation-threshold*", &slow_rotation_threshold},
      {"*fast-rotation-threshold*", &fast_rotation_threshold},
      {"*growth-threshold*", &growth_threshold},
      {"*slow-growth-threshold*", &slow_growth_threshold},
      {"*fast-growth-threshold*", &fast_growth_threshold},
      {"*stretching-threshold*", &stretching_threshold},
      {"*slow-stretching-threshold*", &slow_stretching_threshold},
      {"*fast-stretching-threshold*", &fast_stretching_threshold},
      {"*distance-threshold*", &distance_threshold},
      {"*relative-motion-threshold*", &relative_motion_threshold},
      {"*slow-relative-motion-threshold*", &slow_relative_motion_threshold},
      {"*fast-relative-motion-threshold*", &fast_relative_motion_threshold},
      {"*changing-relative-position-threshold*", &changing_relative_position_threshold},
      {"*slow-changing-relative-position-threshold*", &slow_changing_relative_position_threshold},
      {"*fast-changing-relative-position-threshold*", &fast_changing_relative_position_threshold}};
  for (const auto& [name, variable] : thresholds) ops.define_variable(name, variable);
}

}  // namespace

// The one entry point of these definitions. Each of the three groups only adds its own names and
// reads nothing that another has added.
void register_description_operations(Operations& ops) {
  define_signals(ops);
  define_speech(ops);
  define_descriptions(ops);
}

}  // namespace marlib
