/*
 * Converts library values to native arguments, calls the native model routines and wraps what they
 * return. New objects pass through issue into one process-wide registry that owns them; later
 * operations reach them through lookup, which checks both liveness and kind, and the free
 * operations destroy them through release. Arguments are converted before the native routine runs,
 * so a value refused in conversion never reaches it. Matrix tables do not own their matrices, so
 * update_model checks their handles again before the native step reads them.
 */
#include "motion/native_bridge.h"

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/error.h"
#include "geometry/ellipse.h"

namespace marlib {

using namespace caldrakit;

namespace {

// A matrix table as the library sees it: the native table and the handle
// each slot was given (0 for an empty slot).
struct Table {
  // The native table holds plain pointers, which say nothing about whether a matrix has been
  // freed. The handles in slots run parallel to it, index for index, and let update_model find
  // that out.
  std::unique_ptr<native::RMatVector> native;
  std::vector<std::int64_t> slots;
};

// The order here must match the alternatives of Object and the entries of kKindNames: find
// compares a Kind with the variant's index, lookup uses it in std::get, and not_a_handle uses it
// to pick the name. A new kind has to be added at the same position in all three.
enum Kind : std::size_t { kMatrix, kTable, kModel, kPath };
using Object = std::variant<std::unique_ptr<native::RMat>, std::unique_ptr<Table>, std::unique_ptr<native::Model>,
                            std::unique_ptr<std::vector<int>>>;
constexpr const char* kKindNames[] = {"matrix", "matrix table", "model", "state path"};

struct Registry {
  std::unordered_map<std::int64_t, Object> live;
  // Counting from 1 leaves 0 free to mark an empty slot in Table.
  std::int64_t next = 1;  // handles are never given out twice
};

Registry& registry() {
  static Registry r;
  return r;
}

Value issue(Object object) {
  Registry& r = registry();
  // find accepts fixnums only, so a handle past fixnum_max could never be looked up or freed
  // again.
  if (r.next > fixnum_max) panic("Too many native objects have been made");
  std::int64_t id = r.next++;
  r.live.emplace(id, std::move(object));
  return make_integer(id);
}

Object* find(const Value& handle, Kind kind) {
  // A value that is not a fixnum, an unknown or freed number and a handle of another kind all give
  // null. Callers choose the error: lookup and release report the handle, update_model reports the
  // slot.
  if (!handle.is_fixnum()) return nullptr;
  auto it = registry().live.find(handle.fixnum_value());
  if (it == registry().live.end() || it->second.index() != kind) return nullptr;
  return &it->second;
}

[[noreturn]] void not_a_handle(const Value& handle, Kind kind, std::string_view op) {
  runtime_error(op, std::string("Argument is not a live native ") + kKindNames[kind] + " handle: ~s", handle);
}

template <Kind K>
auto& lookup(const Value& handle, std::string_view op) {
  Object* o = find(handle, K);
  if (!o) not_a_handle(handle, K, op);
  // The reference is to the object behind the unique_ptr, so issuing or freeing other handles does
  // not move it. It is good until this handle is released.
  return *std::get<K>(*o);
}

void release(const Value& handle, Kind kind, std::string_view op) {
  // The kind is checked before erasing, so a model handle given to FREE-RMAT is refused and the
  // model survives. The erase itself destroys the native object, since the registry entry owns it.
  if (!find(handle, kind)) not_a_handle(handle, kind, op);
  registry().live.erase(handle.fixnum_value());
}

// An index or count: a number truncated toward zero.
int to_int(const Value& v, std::string_view op) {
  if (!number_p(v)) runtime_error(op, "Argument is not a NUMBER: ~s", v);
  if (v.is_fixnum()) return int(v.fixnum_value());
  // Truncation comes before the range test: 2.9 becomes 2 and -0.5 becomes 0.
  double d = std::trunc(flonum_value(v));
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
  // The test must precede the cast, because converting an out-of-range double to int is undefined.
  if (!(d >= double(INT_MIN) && d <= double(INT_MAX))) runtime_error(op, "Argument is not a valid index: ~s", v);
  return int(d);
}

double to_double(const Value& v, std::string_view op) {
  if (!number_p(v)) runtime_error(op, "Argument is not a NUMBER: ~s", v);
  return number_value(v);
}

int to_flag(const Value& v) { return v.truthy() ? 1 : 0; }

native::Model* model(const Value& h, std::string_view op) { return &lookup<kModel>(h, op); }

}  // namespace

native::RMat& rmat_of(const Value& handle, std::string_view op) { return lookup<kMatrix>(handle, op); }
native::Model& model_of(const Value& handle, std::string_view op) { return lookup<kModel>(handle, op); }
const std::vector<int>& state_path_of(const Value& handle, std::string_view op) { return lookup<kPath>(handle, op); }

std::size_t live_native_objects() { return registry().live.size(); }

// ---------------------------------------------------------------------------

Value allocate_rmat(const Value& rows, const Value& cols) {
  const char* op = "ALLOCATE-RMAT";
  // Separate initialisers fix the order, so when both arguments are bad the error names rows. As
  // arguments of a single call their order would be unspecified.
  int r = to_int(rows, op), c = to_int(cols, op);
  return issue(native::allocRMat(r, c));
}

Value rmat_get(const Value& matrix, const Value& i, const Value& j) {
  const char* op = "RMAT-GET";
  native::RMat& m = rmat_of(matrix, op);
  int row = to_int(i, op), col = to_int(j, op);
  return make_flonum(native::rmat_get(m, row, col));
}

Value rmat_set(const Value& matrix, const Value& i, const Value& j, const Value& x) {
  const char* op = "RMAT-SET!";
  native::RMat& m = rmat_of(matrix, op);
  int row = to_int(i, op), col = to_int(j, op);
  native::rmat_set(m, row, col, to_double(x, op));
  return kFalse;
}

Value free_rmat(const Value& matrix) {
  release(matrix, kMatrix, "FREE-RMAT");
  return kFalse;
}

Value allocate_rmat_vector(const Value& n) {
  auto table = std::make_unique<Table>();
  table->native = native::allocate_rmat_vector(to_int(n, "ALLOCATE-RMAT-VECTOR"));
  // Sized from the native table's own n, not from the argument, so both arrays cover the same
  // indexes. Each slot starts at 0, meaning empty.
  table->slots.assign(std::size_t(table->native->n), 0);
  return issue(std::move(table));
}

Value rmat_vector_set(const Value& table, const Value& i, const Value& matrix) {
  const char* op = "RMAT-VECTOR-SET!";
  Table& t = lookup<kTable>(table, op);
  int slot = to_int(i, op);
  native::RMat& m = rmat_of(matrix, op);
  // The native call goes first because the range test on slot is its job; the unchecked write to
  // t.slots below relies on that. rmat_of has already shown that matrix is a fixnum, so its value
  // can be stored directly.
  native::rmat_vector_set(*t.native, slot, &m);
  t.slots[std::size_t(slot)] = matrix.fixnum_value();
  return kFalse;
}

Value free_rmat_vector(const Value& table) {
  release(table, kTable, "FREE-RMAT-VECTOR");
  return kFalse;
}

Value allocate_model(const Value& ii, const Value& uu) {
  const char* op = "ALLOCATE-MODEL";
  int features = to_int(ii, op), states = to_int(uu, op);
  return issue(native::allocModel(features, states));
}

Value model_ii(const Value& m) { return make_integer(native::model_ii(model(m, "MODEL-II"))); }

Value model_uu(const Value& m) { return make_integer(native::model_uu(model(m, "MODEL-UU"))); }

Value model_feature_type(const Value& m, const Value& i) {
  const char* op = "MODEL-FEATURE-TYPE";
  native::Model* p = model(m, op);
  return make_integer(native::model_feature_type(p, to_int(i, op)));
}

Value set_model_feature_type_continuous(const Value& m, const Value& i, const Value& sigma) {
  const char* op = "SET-MODEL-FEATURE-TYPE-CONTINUOUS!";
  native::Model* p = model(m, op);
  int feature = to_int(i, op);
  native::defineContFeat(p, feature, to_double(sigma, op));
  return kFalse;
}

Value set_model_feature_type_radial(const Value& m, const Value& i) {
  const char* op = "SET-MODEL-FEATURE-TYPE-RADIAL!";
  native::Model* p = model(m, op);
  native::defineRadialFeat(p, to_int(i, op));
  return kFalse;
}

Value model_parameter(const Value& m, const Value& u, const Value& i, const Value& n) {
  const char* op = "MODEL-PARAMETER";
  native::Model* p = model(m, op);
  int state = to_int(u, op), feature = to_int(i, op), which = to_int(n, op);
  return make_flonum(native::model_parameter(p, state, feature, which));
}

Value set_model_parameter(const Value& m, const Value& u, const Value& i, const Value& n, const Value& x) {
  const char* op = "SET-MODEL-PARAMETER!";
  native::Model* p = model(m, op);
  // The three indexes are converted in order before x, so the first bad argument is the one
  // reported.
  int state = to_int(u, op), feature = to_int(i, op), which = to_int(n, op);
  native::set_model_parameter(p, state, feature, which, to_double(x, op));
  return kFalse;
}

Value model_a(const Value& m, const Value& u, const Value& v) {
  const char* op = "MODEL-A";
  native::Model* p = model(m, op);
  int from = to_int(u, op), to = to_int(v, op);
  return make_flonum(native::model_a(p, from, to));
}

Value set_model_a(const Value& m, const Value& u, const Value& v, const Value& probability) {
  const char* op = "SET-MODEL-A!";
  native::Model* p = model(m, op);
  int from = to_int(u, op), to = to_int(v, op);
  native::set_model_a(p, from, to, to_double(probability, op));
  return kFalse;
}

Value model_b(const Value& m, const Value& u) {
  const char* op = "MODEL-B";
  native::Model* p = model(m, op);
  return make_flonum(native::model_b(p, to_int(u, op)));
}

Value set_model_b(const Value& m, const Value& u, const Value& probability) {
  const char* op = "SET-MODEL-B!";
  native::Model* p = model(m, op);
  int state = to_int(u, op);
  native::set_model_b(p, state, to_double(probability, op));
  return kFalse;
}

Value randomise_model(const Value& m, const Value& upper, const Value& random) {
  native::randomiseModel(model(m, "RANDOMISE-MODEL!"), to_flag(upper), to_flag(random));
  return kFalse;
}

Value print_model(const Value& m) {
  native::print_model(model(m, "PRINT-MODEL"));
  return kFalse;
}

Value free_model(const Value& m) {
  release(m, kModel, "FREE-MODEL");
  return kFalse;
}

Value model_log_likelihood(const Value& m, const Value& matrix) {
  const char* op = "MODEL-LOG-LIKELIHOOD";
  native::Model* p = model(m, op);
  return make_flonum(native::logLike(p, rmat_of(matrix, op)));
}

Value best_state_sequence(const Value& m, const Value& matrix) {
  const char* op = "BEST-STATE-SEQUENCE";
  native::Model* p = model(m, op);
  // The sequence goes into a vector of its own under a new handle, so it outlives the model and
  // matrix it came from and needs its own FREE-STATE-PATH.
  return issue(std::make_unique<std::vector<int>>(native::best_state_sequence(p, rmat_of(matrix, op))));
}

Value update_model(const Value& m, const Value& table, const Value& n) {
  const char* op = "UPDATE-MODEL!";
  native::Model* p = model(m, op);
  Table& t = lookup<kTable>(table, op);
  int count = to_int(n, op);
  // Every slot the step reads must still hold a live matrix: the native
  // table is brought up to date from the handles (its identity stays the
  // same, so the re-estimation work is kept).
  for (int s = 0; s < count && s < t.native->n; ++s) {
    // The loop stops at the table's end even when count is larger: with 3 slots and a count of 5
    // it visits 0 to 2, and the native update still receives 5.
    std::int64_t h = t.slots[std::size_t(s)];
    if (h == 0) continue;  // an empty slot is the native routine's to refuse
    // find is used instead of lookup so that the error can name the slot as well as the handle.
    Object* o = find(make_integer(h), kMatrix);
    if (!o)
      runtime_error(op, "Slot ~s of the matrix table holds a freed matrix: ~s", make_integer(s), make_integer(h));
    // Since handles are never reused, a live one still means the matrix that was stored in this
    // slot.
    t.native->slots[std::size_t(s)] = std::get<kMatrix>(*o).get();
  }
  // The native step follows pointers without consulting the registry, so it must come after the
  // loop above.
  return make_flonum(native::update(p, *t.native, count));
}

Value state_path_ref(const Value& path, const Value& i) {
  const char* op = "STATE-PATH-REF";
  const std::vector<int>& states = state_path_of(path, op);
  int k = to_int(i, op);
  // The test applies to the truncated index while the message shows the value as given. For a path
  // of length 4, 3.7 reads element 3 and -0.5 reads element 0, but 4 and -1 are refused.
  if (k < 0 || std::size_t(k) >= states.size()) runtime_error(op, "Index is not in bounds: ~s", i);
  return make_integer(states[std::size_t(k)]);
}

Value state_path_length(const Value& path) {
  return make_integer(std::int64_t(state_path_of(path, "STATE-PATH-LENGTH").size()));
}

Value free_state_path(const Value& path) {
  release(path, kPath, "FREE-STATE-PATH");
  return kFalse;
}

// ---------------------------------------------------------------------------

namespace {
// Subtracting from 0.0 turns 0.0 into 0.0, where a plain sign change would give -0.0.
Value negated(const Value& x) { return integer_p(x) ? negate(x) : sub(make_flonum(0.0), x); }
}  // namespace

// No field is treated apart: fields 1, 2, 0.5, 3, 4 become -1, -2, -0.5, -3, -4. The argument's
// record is left as it was.
Value negate_ellipse(const Value& e) {
  Value x0 = negated(ellipse_x0(e));
  Value y0 = negated(ellipse_y0(e));
  Value t0 = negated(ellipse_t0(e));
  Value a = negated(ellipse_a(e));
  Value b = negated(ellipse_b(e));
  return make_ellipse(x0, y0, t0, a, b);
}

}  // namespace marlib
