// What the model searches know of one frame: its objects, its contact list,
// its tolby? vector, which objects cross, and the stability test.
//
// A scene made from polygons computes the contacts (all_contacts with the
// options' epsilon2 and fast), tolby? and the crossings (polygons_cross_p
// with their epsilon1) once, and judges a model with the stability test it is made with,
// polygon_stable_p unless its maker gives another.  A scripted scene takes all
// of these from its maker, so that the order of a search can be checked
// against a table of verdicts without any linear program.
//
// The verdict of one model of one frame never changes, so a scene may keep
// the verdicts it has seen (StabilityOptions::memo); the searches return the
// same models in the same order either way, with fewer linear programs.
// A scene of polygons keeps them per program rather than per model: the
// program of a model depends only on its joints and ground and on those of
// its same-layer pairs that add rows (program_verdict in frame_scene.cc
// says why the answers and the text written stay those of the model memo).
// A verdict is only ever that of the same program.
//
// While polygon_stable_p is the test, a scene of polygons puts its models to
// one FrameStability (stability/frame_stability.h), which answers exactly
// as polygon_stable_p does and shares the work between the models of the
// frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/flag_table.h"
#include "core/hash.h"
#include "core/search.h"
#include "models/detail/program_block.h"
#include "models/model_lists.h"
#include "stability/contacts.h"
#include "stability/frame_stability.h"
#include "stability/kinematic.h"
#include "stability/stable.h"

namespace marlib {

using caldrakit::FlagTable;
using caldrakit::Flow;
using VectorCont = caldrakit::Cont<const BoolVector&>;

// The stability test a polygon search asks, given to its scene:
// polygon_stable_p by default.  It is asked with the scene's options.  It
// says whether its answers are polygon_stable_p's, so that a scene may give
// them from one FrameStability of its frame.
class PolygonStabilityTest {
 public:
  using Function = bool (*)(const PolygonFrame&, const ContactList&, const KinematicModel&, const StabilityOptions&);
  using Callable =
      std::function<bool(const PolygonFrame&, const ContactList&, const KinematicModel&, const StabilityOptions&)>;

  PolygonStabilityTest(Function f) : test_(f), polygon_stable_p_(f == &polygon_stable_p) {}
  // Any other test; its answers are taken as not polygon_stable_p's.
  template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, PolygonStabilityTest> &&
             std::is_invocable_r_v<bool, const F&, const PolygonFrame&, const ContactList&, const KinematicModel&,
                                   const StabilityOptions&>)
  PolygonStabilityTest(F f) : test_(std::move(f)) {}

  bool operator()(const PolygonFrame& polygons, const ContactList& contacts, const KinematicModel& m,
                  const StabilityOptions& options) const {
    return test_(polygons, contacts, m, options);
  }
  // Whether this test is polygon_stable_p.
  bool polygon_stable_p_answers() const { return polygon_stable_p_; }

 private:
  Callable test_;
  bool polygon_stable_p_ = false;
};

// Counts over every scene since the last reset, for benchmarks and tests.
struct SearchStatistics {
  std::int64_t stability_tests = 0;  // calls of the stability test
  std::int64_t memo_hits = 0;        // verdicts answered from a scene's memo
};
extern SearchStatistics search_statistics;

// The model of the given fields, simplified or not.
KinematicModel make_kinematic_model(BoolMatrix same_layer, BoolVector joint_i, BoolVector joint_j,
                                    BoolVector joint_w, BoolVector ground);

class FrameScene {
 public:
  using StableFn = std::function<bool(const KinematicModel&)>;
  using CrossFn = std::function<bool(int j, int i)>;

  // A frame of polygons (at least one), its models judged by `test`.  The
  // options are copied here, once, for the whole search of the frame, and
  // handed to the test.
  explicit FrameScene(const PolygonFrame& polygons, const StabilityOptions& options,
                      PolygonStabilityTest test = polygon_stable_p);
  // A scripted frame.
  FrameScene(int objects, ContactList contacts, BoolVector tolby, CrossFn crosses, StableFn stable,
             const StabilityOptions& options);

  ~FrameScene();
  FrameScene(const FrameScene&) = delete;
  FrameScene& operator=(const FrameScene&) = delete;

  int objects() const { return objects_; }
  // The options the scene was made with (its search's switches among them).
  const StabilityOptions& options() const { return options_; }
  const ContactList& contacts() const { return contacts_; }
  const BoolVector& tolby() const { return tolby_; }
  // Whether polygon j and polygon i (j < i) cross; asked once per pair.
  bool crosses(int j, int i) const;
  // The stability verdict of a model of this frame.
  bool stable(const KinematicModel& m) const;
  // The same for the model of these fields, the same-layer relation given by
  // its pairs above the diagonal in row order (as the searches hold it).
  bool stable(const BoolVector& same_layer_pairs, const BoolVector& joint_i, const BoolVector& joint_j,
              const BoolVector& joint_w, const BoolVector& ground) const;
  // Whether the model of these joints and ground is stable for some value
  // of the same-layer eve: the values of a_same_layer_eve in their order,
  // each put to stable() until one is stable, the first time; while the
  // memo is on a later question of the same joints and ground gets that
  // answer again.  Asked again, the search would put the same questions to
  // the memo in the same order, every one of them answered without a
  // linear program and without a word written (a program lp_solve gave up
  // on is reported once per model, at its first question), so only the
  // work differs.
  //
  // A scene of polygons answers the values whose programs it knows from
  // its table of program verdicts, as stable() would answer them (and
  // counted as memo hits as stable() counts them), and asks stable() the
  // others.
  bool stable_under_some_eve(const BoolVector& joint_i, const BoolVector& joint_j, const BoolVector& joint_w,
                             const BoolVector& ground) const;
  // Whether the model of these joints is stable for some value of the
  // same-layer eve with one of the grounds: each value of a_same_layer_eve
  // in its order, with each ground in turn put to stable() until one is
  // stable, answered as stable_under_some_eve answers the values (with no
  // memo of its own).
  bool stable_under_some_eve_of(const BoolVector& joint_i, const BoolVector& joint_j, const BoolVector& joint_w,
                                const std::vector<BoolVector>& grounds) const;
  // The same-layer values the scene keeps for a set of blocked pairs (the
  // eves, or the daughters of one vector), with their pairs as masks, and
  // the position of each one's program in a block of verdicts once its
  // pairs have their rows made (that position never changes: pairs given
  // index bits later are pairs not made before), -1 until then, -2 for a
  // value the program verdicts do not take.
  struct PairValues {
    std::vector<BoolVector> values;
    std::vector<std::uint64_t> masks;
    std::vector<std::int32_t> indices;
  };
  // One set of joints and ground asked about with many same-layer values of
  // the scene's lists.  The vectors must outlive it.
  struct Joints {
    const BoolVector *ji = nullptr, *jj = nullptr, *jw = nullptr, *g = nullptr;
    std::optional<std::uint64_t> blocked;  // as blocked_pairs() finds them
    bool fits = false;  // of the scene's lengths, so that the program verdicts may take them
    std::uint64_t im = 0, jm = 0, wm = 0, gm = 0;
    mutable std::int64_t set = -1;  // the joint set, numbered when first needed
  };
  Joints joints(const BoolVector& joint_i, const BoolVector& joint_j, const BoolVector& joint_w,
                const BoolVector& ground) const;
  // The same joints with another ground.
  Joints with_ground(const Joints& q, const BoolVector& ground) const;
  // The values of a_same_layer_eve and of a_same_layer_daughter (of v) for
  // these joints, in their order, or null where the scene keeps no list
  // (then the generators give the values).
  PairValues* same_layer_eves_of(const Joints& q) const;
  PairValues* same_layer_daughters_of(const Joints& q, const BoolVector& v) const;
  // stable() of value k of a list with the joints and ground: a value whose
  // program has a verdict is answered from it (a memo hit, as stable()
  // counts it) without making the model's masks again.
  bool stable(const Joints& q, PairValues& values, std::size_t k) const {
    std::int32_t& index = values.indices[k];
    if (index == -1 && !(values.masks[k] & ~pairs_known_)) index = std::int32_t(program_index(values.masks[k]));
    // What stable() and program_verdict would do with the model, short of
    // making its masks.
    if (index >= 0 && q.fits && programs_on_ && options_.memo) {
      const std::uint8_t known = known_program(q, std::size_t(index));
      if (known == 1 || known == 2) {
        ++search_statistics.memo_hits;
        return checked("kept verdict", known == 1, values.values[k], *q.ji, *q.jj, *q.jw, *q.g);
      }
    }
    return stable(values.values[k], *q.ji, *q.jj, *q.jw, *q.g);
  }
  // Linear programs this scene has asked for.
  std::int64_t tests() const { return tests_; }
  // The shared stability test of a scene of polygons, null for a scripted
  // scene or while another test replaces polygon_stable_p.
  const FrameStability* frame_stability() const { return frame_.get(); }

  // a_polygon_joined_p_eve (contacts), its values made once.
  Flow a_joined_eve(VectorCont c) const;
  // a_polygon_same_layer_p_eve (crossings, contacts, tolby?, joint_i,
  // joint_j, joint_w) and a_polygon_same_layer_p_daughter (crossings, v,
  // contacts, joint_i, joint_j, joint_w), values in their order.  They
  // depend on the joints only through the pairs the joints block, so each
  // list of values is made once per set of blocked pairs (and v).
  Flow a_same_layer_eve(const BoolVector& joint_i, const BoolVector& joint_j, const BoolVector& joint_w,
                        VectorCont c) const;
  Flow a_same_layer_daughter(const BoolVector& v, const BoolVector& joint_i, const BoolVector& joint_j,
                             const BoolVector& joint_w, VectorCont c) const;

 private:
  StabilityOptions options_;
  int objects_;
  PolygonFrame polygons_;  // empty for a scripted scene
  std::unique_ptr<PolygonShapes> shapes_;  // of polygons_ (a scene of polygons)
  ContactList contacts_;
  BoolVector tolby_;
  CrossFn cross_fn_;
  PolygonStabilityTest test_ = polygon_stable_p;  // of a scene of polygons
  StableFn stable_fn_;
  void index_contacts();
  bool ask(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
           const BoolVector& g) const;
  // The same-layer pairs that joints or crossings rule out, as a mask;
  // nullopt past 64 pairs.
  std::optional<std::uint64_t> blocked_pairs(const BoolVector& ji, const BoolVector& jj,
                                             const BoolVector& jw) const;

  mutable std::vector<signed char> cross_memo_;  // -1 unknown, else the answer
  // The verdicts: models with the scene's field lengths by their flags,
  // others by their flags and lengths.
  mutable FlagTable verdict_table_;
  mutable std::vector<std::uint64_t> flags_;  // scratch
  // The verdicts of the programs of the shared test.  The program of a
  // model depends only on its joints and ground and on those of its
  // same-layer pairs that add rows; so the verdicts are kept per set of
  // joints and ground (numbered in order of appearance by joint_sets_), in
  // a block indexed by those pairs, each pair given a bit of the index when
  // its rows are first made.
  mutable bool programs_on_ = false;  // a scene of polygons small enough for masks
  mutable FlagTable joint_sets_;
  mutable std::vector<std::uint64_t> joint_key_, last_joint_key_;  // scratch, the last set seen
  mutable std::int64_t last_joint_set_ = -1;
  mutable std::vector<detail::ProgramBlock> program_verdicts_;  // per joint set
  mutable std::uint64_t pairs_known_ = 0, pairs_indexed_ = 0;  // pairs whose rows are made; those with rows
  mutable int index_bits_ = 0;
  mutable unsigned char index_bit_[64] = {};  // the index bit of each pair with rows
  mutable std::vector<signed char> transitive_;  // per pair mask (-1 unknown), up to 16 pairs
  // The verdict, which a shortcut named gave the model; in the check mode
  // of the stability test (StabilityOptions::check_shortcuts) lp_solve is
  // asked too.
  bool checked(const char* shortcut, bool verdict, const BoolVector& pairs, const BoolVector& ji,
               const BoolVector& jj, const BoolVector& jw, const BoolVector& g) const;
  bool program_verdict(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                       const BoolVector& g) const;
  // The number of the set of joints and ground of these masks, numbered
  // when first seen.
  std::size_t joint_set(std::uint64_t im, std::uint64_t jm, std::uint64_t wm, std::uint64_t gm) const;
  // The position in a block of verdicts of the program of a pair mask, all
  // of whose pairs have their rows made.
  std::size_t program_index(std::uint64_t pm) const {
    std::size_t index = 0;
    for (pm &= pairs_indexed_; pm; pm &= pm - 1) index |= std::size_t(1) << index_bit_[__builtin_ctzll(pm)];
    return index;
  }
  // The verdict kept for the program at this position under the joints,
  // 0 when none is.
  std::uint8_t known_program(const Joints& q, std::size_t index) const;
  // Whether the same-layer relation of a pair mask is transitive.
  bool transitive_pairs(std::uint64_t pm) const;
  void model_key(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                 const BoolVector& g) const;
  void remember_model(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                      const BoolVector& g, bool verdict) const;
  bool model_verdict(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                     const BoolVector& g) const;
  // The answers of stable_under_some_eve by joint and ground flags.
  mutable FlagTable eve_answers_;
  mutable std::vector<std::uint64_t> eve_key_;  // scratch
  mutable std::unordered_map<std::string, bool> verdicts_;
  mutable std::unordered_set<std::string> checked_models_;  // in check mode, by verdict key
  mutable std::string key_;  // scratch
  mutable std::unique_ptr<FrameStability> frame_;  // while polygon_stable_p is the test
  mutable std::optional<std::uint64_t> crossing_pairs_;
  std::vector<int> contact_pair_;  // the pair position of each contact
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
      return std::size_t(caldrakit::mix_hash(caldrakit::mix_hash(0, k.first), k.second));
    }
  };
  mutable std::optional<std::vector<BoolVector>> joined_eves_;
  // Appends v to a list of same-layer values, with its mask and whether the
  // program verdicts may take it.
  void keep_pair_value(PairValues& into, const BoolVector& v) const;
  PairValues& same_layer_eves(std::uint64_t blocked, const BoolVector& ji, const BoolVector& jj,
                              const BoolVector& jw) const;
  PairValues& same_layer_daughters(std::uint64_t blocked, const BoolVector& v, const BoolVector& ji,
                                   const BoolVector& jj, const BoolVector& jw) const;
  bool some_eve_stable(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw, const BoolVector* grounds,
                       std::size_t count) const;
  mutable std::unordered_map<std::uint64_t, PairValues> eves_;
  mutable std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, PairValues, PairHash> daughters_;
  mutable std::int64_t tests_ = 0;
};

}  // namespace marlib
