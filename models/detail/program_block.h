// The verdicts of the programs of one set of joints and ground, by the
// position of a program (one bit per same-layer pair with rows).  Each
// verdict is lp_solve's for that very program: none is inferred for a
// program not asked.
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
    if (size > verdicts_.size()) verdicts_.resize(size, unknown);
  }
  // Keeps a verdict at a position inside the block.
  void store(std::size_t index, std::uint8_t verdict) { verdicts_[index] = verdict; }

 private:
  std::vector<std::uint8_t> verdicts_;
};

}  // namespace marlib::detail
