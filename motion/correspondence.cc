/*
 * Chooses for each ellipse movie an order of its objects, so that training on the reordered movies
 * together scores as high as the search can find. At the core is try_candidates: one movie's
 * candidate orders are scored by train_log_likelihood while the other movies in the training list
 * stay fixed. Three routines make a starting Placement, and local_search improves it one movie at
 * a time; the public functions combine them. Entry i belongs to movie i throughout, and the
 * running score carried along is that of the entries chosen so far.
 */
#include "motion/correspondence.h"

#include <optional>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"

namespace marlib {

using caldrakit::kFalse;
using caldrakit::kTrue;
using caldrakit::list_from;
using caldrakit::make_flonum;
using caldrakit::make_integer;
using caldrakit::panic;

namespace {

void say(std::string_view fmt, const std::vector<Value>& args = {}) {
  if (verbose_p) caldrakit::format(kTrue, fmt, args);
}

void say_assignment(const std::vector<Value>& entries) {
  if (!verbose_p) return;
  caldrakit::write(list_from(entries));
  caldrakit::newline();
}

// For kk = 3 this is (0 1 2): a movie's first kk objects in their own order.
Value identity(int kk) {
  std::vector<Value> v;
  for (int i = 0; i < kk; ++i) v.push_back(make_integer(i));
  return list_from(v);
}

struct Trial {
  double score = caldrakit::minus_infinity;
  Value permutation = kFalse;
  bool found() const { return !caldrakit::false_p(permutation); }
};

// Scores every candidate order of `movie`: the training list is what
// `training_list` makes of the candidate.  Strictly greater scores only.
template <class List>
Trial try_candidates(const Value& movie, const TrainingOptions& o, const PermutationGenerator& generator,
                     bool say_permutation, List training_list) {
  Trial best;
  std::int64_t count = ellipse_movie_kk(movie);
  caldrakit::run_for_effects([&](caldrakit::Cont0 k) {
    return generator(o.kk, count, [&](const Value& p) {
      double score = train_log_likelihood(training_list(p), o);
      if (say_permutation) say("Permutation~%");
      // On a tie the earlier candidate stays, and one scoring minus_infinity is never taken, so a
      // movie can have candidates and still end as not found.
      if (score > best.score) {
        best.score = score;
        best.permutation = p;
      }
      // Handing back k() sends the generator on to its next candidate, so the search runs through
      // all of them rather than stopping at the first.
      return k();
    });
  });
  return best;
}

// entries holds one permutation per movie, and running the score of training on the movies placed
// so far, which local_search takes as the mark to beat.
struct Placement {
  std::vector<Value> entries;
  double running = caldrakit::minus_infinity;
};

Placement sequential_placement(const std::vector<Value>& movies, const TrainingOptions& o,
                               const PermutationGenerator& generator) {
  Placement placed;
  for (std::size_t i = 0; i < movies.size(); ++i) {
    Trial t = try_candidates(movies[i], o, generator, true, [&](const Value& p) {
      std::vector<Value> list;
      // Earlier movies keep the orders already chosen: for the third movie, two are fixed and only
      // its own order varies.
      for (std::size_t j = 0; j < i; ++j) list.push_back(apply_permutation(placed.entries[j], movies[j]));
      list.push_back(apply_permutation(p, movies[i]));
      return list_from(list);
    });
    if (!t.found()) panic("Some movie has insufficient ellipses");
    placed.entries.push_back(t.permutation);
    placed.running = t.score;
    say("Ellipse movie~%");
  }
  return placed;
}

Placement pair_first_placement(const std::vector<Value>& movies, const TrainingOptions& o,
                               const PermutationGenerator& generator) {
  if (movies.size() < 2) panic("There must be at least two ellipse movies");
  const std::size_t n = movies.size();
  Placement placed;
  // False marks a movie not yet placed; the rounds below leave such movies out of the training
  // list.
  placed.entries.assign(n, kFalse);
  const Value first = identity(o.kk);
  Trial best;
  std::size_t best_a = 0, best_b = 0;
  for (std::size_t a = 0; a + 1 < n; ++a) {
    if (ellipse_movie_kk(movies[a]) < o.kk) continue;  // cannot be trained in its first kk objects
    Value a_movie = apply_permutation(first, movies[a]);
    // Four movies give up to 6 pairs. Only the second of a pair is permuted; the first stays in
    // identity order and serves as the reference.
    for (std::size_t b = a + 1; b < n; ++b) {
      Trial t = try_candidates(movies[b], o, generator, true, [&](const Value& p) {
        return caldrakit::list({a_movie, apply_permutation(p, movies[b])});
      });
      if (t.found() && t.score > best.score) {
        best = t;
        best_a = a;
        best_b = b;
      }
    }
  }
  if (!best.found()) panic("Some movie has insufficient ellipses");
  placed.entries[best_a] = first;
  placed.entries[best_b] = best.permutation;
  placed.running = best.score;
  std::vector<std::size_t> remaining;
  for (std::size_t i = 0; i < n; ++i)
    if (i != best_a && i != best_b) remaining.push_back(i);
  for (;;) {
    say("Ellipse movie~%");
    if (remaining.empty()) break;
    // A fresh trial is needed each round, as scores from training lists of different lengths do
    // not compare.
    Trial step;
    std::size_t winner = 0;
    for (std::size_t r : remaining) {
      Trial t = try_candidates(movies[r], o, generator, true, [&](const Value& p) {
        std::vector<Value> list;
        // The list follows movie order, whatever the order of placement.
        for (std::size_t j = 0; j < n; ++j) {
          if (j == r) list.push_back(apply_permutation(p, movies[j]));
          else if (!caldrakit::false_p(placed.entries[j])) list.push_back(apply_permutation(placed.entries[j], movies[j]));
        }
        return list_from(list);
      });
      if (t.found() && t.score > step.score) {
        step = t;
        winner = r;
      }
    }
    if (!step.found()) panic("Some movie has insufficient ellipses");
    placed.entries[winner] = step.permutation;
    placed.running = step.score;
    std::erase(remaining, winner);
  }
  return placed;
}

Placement identity_start(const std::vector<Value>& movies, const TrainingOptions& o) {
  Placement placed;
  for (const Value& movie : movies)
    if (ellipse_movie_kk(movie) < o.kk) panic("Some movie has insufficient ellipses");
  placed.entries.assign(movies.size(), identity(o.kk));
  std::vector<Value> list;
  for (const Value& movie : movies) list.push_back(apply_permutation(placed.entries.front(), movie));
  placed.running = train_log_likelihood(list_from(list), o);
  return placed;
}

Value local_search(const std::vector<Value>& movies, const TrainingOptions& o, const PermutationGenerator& generator,
                   Placement placed) {
  std::vector<Value>& entries = placed.entries;
  // Passes repeat until one changes no entry. Since running only rises, an order cannot be swapped
  // back for a lower or equal score.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t l = 0; l < movies.size(); ++l) {
      say("l = ~s~%", {make_integer(std::int64_t(l))});
      Trial t = try_candidates(movies[l], o, generator, false, [&](const Value& p) {
        std::vector<Value> list;
        for (std::size_t j = 0; j < movies.size(); ++j)
          list.push_back(apply_permutation(j == l ? p : entries[j], movies[j]));
        return list_from(list);
      });
      if (!t.found() || !(t.score > placed.running)) continue;
      placed.running = t.score;
      say("Best: ~s~%", {make_flonum(t.score)});
      say_assignment(entries);
      // A better score for the same order raises running but does not call for another pass.
      if (caldrakit::equal_p(t.permutation, entries[l])) continue;
      say("~s -> ~s~%", {entries[l], t.permutation});
      // The new order counts at once: a change at l = 0 is already in the training lists tried for
      // l = 1.
      entries[l] = t.permutation;
      say_assignment(entries);
      changed = true;
    }
  }
  return list_from(entries);
}

}  // namespace

// Greedy only: a movie's order is not revisited after later ones are placed.
Value external_correspondence1(const Value& movies, const TrainingOptions& o, const PermutationGenerator& g) {
  return list_from(sequential_placement(caldrakit::list_to_vector(movies), o, g).entries);
}

Value external_correspondence1a(const Value& movies, const TrainingOptions& o, const PermutationGenerator& g) {
  return list_from(pair_first_placement(caldrakit::list_to_vector(movies), o, g).entries);
}

Value external_correspondence2(const Value& movies, const TrainingOptions& o, const PermutationGenerator& g) {
  std::vector<Value> list = caldrakit::list_to_vector(movies);
  return local_search(list, o, g, identity_start(list, o));
}

Value external_correspondence3(const Value& movies, const TrainingOptions& o, const PermutationGenerator& g) {
  std::vector<Value> list = caldrakit::list_to_vector(movies);
  return local_search(list, o, g, sequential_placement(list, o, g));
}

// Needs at least two movies, since its start is the best-scoring pair.
Value external_correspondence3a(const Value& movies, const TrainingOptions& o, const PermutationGenerator& g) {
  std::vector<Value> list = caldrakit::list_to_vector(movies);
  return local_search(list, o, g, pair_first_placement(list, o, g));
}

}  // namespace marlib
