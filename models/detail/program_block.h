// The verdicts of the programs of one set of joints and ground, by the
// position of a program (one bit per same-layer pair with rows), and what
// they would tell of the programs not asked if more rows always left fewer
// motions (a stable program its supersets, an unstable one its subsets).
// lp_solve's answers do not always follow that order, so the search takes
// only the verdicts kept (at); told is what the order alone would say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace marlib::detail {

class ProgramBlock {
 public:
  static constexpr std::uint8_t unknown = 0, stable = 1, unstable = 2, given_up = 3;

  // A power of two of positions, or none.
  std::size_t size() const { return verdicts_.size(); }
  const std::vector<std::uint8_t>& verdicts() const { return verdicts_; }
  std::uint8_t at(std::size_t index) const { return index < verdicts_.size() ? verdicts_[index] : unknown; }

  // More positions, the new ones unknown.
  void grow(std::size_t size) {
    if (size <= verdicts_.size()) return;
    verdicts_.resize(size, unknown);
    remake_marks();
  }
  // Keeps a verdict at a position inside the block.
  void store(std::size_t index, std::uint8_t verdict) {
    std::uint8_t& kept = verdicts_[index];
    const std::uint8_t before = kept;
    kept = verdict;
    if (before == verdict) return;
    // A program given another verdict than before takes the marks of the
    // old one away: they are made again.
    if (before == stable || before == unstable)
      remake_marks();
    else
      mark(index, verdict);
  }

  // What the first verdict in position order that tells the program at
  // `index` says (a stable subset, an unstable superset), or unknown.
  static std::uint8_t first_told(const std::vector<std::uint8_t>& verdicts, std::size_t index) {
    for (std::size_t other = 0; other < verdicts.size(); ++other) {
      std::uint8_t v = verdicts[other];
      if (v == stable && (other & ~index) == 0) return stable;
      if (v == unstable && (index & ~other) == 0) return unstable;
    }
    return unknown;
  }
  // The same from the marks.  A stable subset comes before every unstable
  // superset in position order (a subset's position is at most the
  // program's, a superset's at least, and the program has one verdict), so
  // where both kinds tell the program (lp_solve's answers at odds with more
  // rows leaving fewer motions) the first is stable, as wherever only a
  // stable one does.  A position past the block (pairs given bits after it
  // was made) differs from one inside only by pairs none of its verdicts
  // has: its stable subsets are those of its part inside, and it has no
  // superset.
  std::uint8_t told(std::size_t index) const {
    if (verdicts_.empty()) return unknown;
    if (bit(up(), index & (verdicts_.size() - 1))) return stable;
    return index < verdicts_.size() && bit(down(), index) ? unstable : unknown;
  }

 private:
  // The marks of up to 64 positions live in the block itself.
  std::uint64_t* up() { return verdicts_.size() <= 64 ? &up_small_ : up_.data(); }
  std::uint64_t* down() { return verdicts_.size() <= 64 ? &down_small_ : down_.data(); }
  const std::uint64_t* up() const { return verdicts_.size() <= 64 ? &up_small_ : up_.data(); }
  const std::uint64_t* down() const { return verdicts_.size() <= 64 ? &down_small_ : down_.data(); }
  static bool bit(const std::uint64_t* bits, std::size_t at) { return (bits[at / 64] >> (at % 64)) & 1; }
  static void set(std::uint64_t* bits, std::size_t at) { bits[at / 64] |= std::uint64_t(1) << (at % 64); }
  // The positions a verdict at `index` tells: its supersets when it is
  // stable, its subsets when it is unstable.
  void mark(std::size_t index, std::uint8_t verdict) {
    if (verdict == stable) {
      std::uint64_t* bits = up();
      for (std::size_t s = index; s < verdicts_.size(); s = (s + 1) | index) set(bits, s);
    } else if (verdict == unstable) {
      std::uint64_t* bits = down();
      for (std::size_t s = index;; s = (s - 1) & index) {
        set(bits, s);
        if (s == 0) break;
      }
    }
  }
  void remake_marks() {
    up_small_ = down_small_ = 0;
    const std::size_t words = verdicts_.size() <= 64 ? 0 : verdicts_.size() / 64;
    up_.assign(words, 0);
    down_.assign(words, 0);
    for (std::size_t k = 0; k < verdicts_.size(); ++k) mark(k, verdicts_[k]);
  }

  std::vector<std::uint8_t> verdicts_;
  // Positions with a stable subset; with an unstable superset.
  std::uint64_t up_small_ = 0, down_small_ = 0;
  std::vector<std::uint64_t> up_, down_;
};

}  // namespace marlib::detail
