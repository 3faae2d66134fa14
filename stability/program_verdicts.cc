#include "stability/program_verdicts.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/hash.h"
#include "core/kept_blocks.h"
#include "stability/lp_stored.h"

namespace marlib {

using caldrakit::kept_blocks;

namespace {
// The programs kept grow to megabytes a frame: the chunks of a frame gone
// are kept (a few per thread) for the next (a block made afresh is mapped
// anew and zeroed page by page by the kernel).
struct VerdictChunks;
constexpr std::size_t kChunk = std::size_t(1) << 16;  // entries: half a megabyte
}  // namespace

ProgramVerdicts::ProgramVerdicts(std::size_t bound_bytes) : bound_(bound_bytes) {
  heads_.assign(1024, -1);
  bits_heads_.assign(1024, -1);
}

ProgramVerdicts::~ProgramVerdicts() {
  auto* kept = kept_blocks<VerdictChunks, double>();
  if (!kept) return;
  for (std::vector<double>& chunk : chunks_)
    if (kept->size() < 4 && chunk.capacity() == kChunk) kept->push_back(std::move(chunk));
}

void ProgramVerdicts::release() {
  std::vector<std::vector<double>>().swap(chunks_);
  std::vector<Kept>().swap(kept_);
  std::vector<std::int64_t>().swap(heads_);
  std::vector<std::int64_t>().swap(bits_heads_);
  used_ = 0;
  chunk_bytes_ = 0;
  ++let_go_;
}

std::size_t ProgramVerdicts::bytes() const {
  return chunk_bytes_ + kept_.capacity() * sizeof(Kept) +
         (heads_.capacity() + bits_heads_.capacity()) * sizeof(std::int64_t);
}

double* ProgramVerdicts::room(std::size_t n) {
  while (used_ < chunks_.size()) {
    std::vector<double>& chunk = chunks_[used_];
    if (chunk.capacity() - chunk.size() >= n) return chunk.data() + chunk.size();
    if (chunk.size() > 0 || chunk.capacity() < n) {
      ++used_;
      continue;
    }
    return chunk.data();
  }
  const std::size_t size = n > kChunk ? n : kChunk;
  if (bytes() + size * sizeof(double) > bound_) {
    clear();
    if (bytes() + size * sizeof(double) > bound_) return nullptr;
    return room(n);
  }
  std::vector<double>& chunk = chunks_.emplace_back();
  auto* kept = kept_blocks<VerdictChunks, double>();
  if (size == kChunk && kept && !kept->empty()) {
    chunk = std::move(kept->back());
    kept->pop_back();
    chunk.clear();
  }
  chunk.reserve(size);
  chunk_bytes_ += chunk.capacity() * sizeof(double);
  used_ = chunks_.size() - 1;
  return chunk.data();
}

double ProgramVerdicts::stored_entry(double v) { return lp_stored_entry_with(v, lp_solve_epsilon()); }

double ProgramVerdicts::stored_objective(double v) { return lp_stored_objective_with(v, lp_solve_epsilon()); }

namespace {
// A hash of the shape and of a word per entry, the objective's (objective)
// then the rows' (entry), in four lanes so that the work on neighbouring
// entries overlaps.
template <class Objective, class Entry>
std::uint64_t program_hash(const Presolved& p, Objective objective, Entry entry) {
  std::uint64_t lane[4] = {std::uint64_t(p.a.rows) << 32 ^ std::uint64_t(p.a.cols) ^ 0x9e3779b97f4a7c15ULL,
                           0x84222325cbf29ce4ULL ^ p.c.size(), 0xcbf29ce484222325ULL, 0xc2b2ae3d27d4eb4fULL};
  for (double v : p.c) lane[0] = caldrakit::mix_hash(lane[0], objective(v));
  const double* a = p.a.a.data();
  const std::size_t n = p.a.a.size();
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4)
    for (int l = 0; l < 4; ++l) lane[l] = caldrakit::mix_hash(lane[l], entry(a[k + std::size_t(l)]));
  for (; k < n; ++k) lane[1] = caldrakit::mix_hash(lane[1], entry(a[k]));
  return caldrakit::mix_hash(caldrakit::mix_hash(caldrakit::mix_hash(lane[0], lane[1]), lane[2]), lane[3]);
}
}  // namespace

std::uint64_t ProgramVerdicts::stored_key(const Presolved& p) {
  const double e = lp_solve_epsilon();
  return program_hash(
      p, [](double v) { return std::bit_cast<std::uint64_t>(stored_objective(v)); },
      [e](double v) { return std::bit_cast<std::uint64_t>(lp_stored_entry_with(v, e)); });
}

std::uint64_t ProgramVerdicts::bits_key(const Presolved& p) {
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  return program_hash(p, bits, bits);
}

std::optional<ProgramVerdicts::Found> ProgramVerdicts::find(const Presolved& p) {
  const std::size_t nc = p.c.size(), na = p.a.a.size();
  // The same program bit for bit, by the hash of its bits.
  last_bits_ = bits_key(p);
  for (std::int64_t at = bits_heads_[slot(last_bits_)]; at >= 0; at = kept_[std::size_t(at)].bits_next) {
    Kept& k = kept_[std::size_t(at)];
    if (k.bits != last_bits_ || k.rows != p.a.rows || k.cols != p.a.cols) continue;
    const double* s = k.at;
    if (std::memcmp(s, p.c.data(), nc * sizeof(double)) == 0 &&
        std::memcmp(s + nc, p.a.a.data(), na * sizeof(double)) == 0) {
      Found found{k.consistent, true, !k.equal_found};
      k.equal_found = true;
      return found;
    }
  }
  // One lp_solve stores alike, by the hash of the entries as it stores them.
  last_key_ = stored_key(p);
  const double e = lp_solve_epsilon();
  for (std::int64_t at = heads_[slot(last_key_)]; at >= 0; at = kept_[std::size_t(at)].next) {
    Kept& k = kept_[std::size_t(at)];
    if (k.key != last_key_ || k.rows != p.a.rows || k.cols != p.a.cols || k.equal_only) continue;
    const double* s = k.at;
    bool alike = true;
    for (std::size_t j = 0; j < nc && alike; ++j) {
      const double w = s[j], v = p.c[j];
      alike = w == v || lp_stored_objective_with(w, e) == lp_stored_objective_with(v, e);
    }
    s += nc;
    for (std::size_t j = 0; j < na && alike; ++j) {
      const double w = s[j], v = p.a.a[j];
      alike = w == v || lp_stored_entry_with(w, e) == lp_stored_entry_with(v, e);
    }
    if (alike) return Found{k.consistent, false, false};
  }
  return std::nullopt;
}

void ProgramVerdicts::clear() {
  // The chunks stay, emptied, for the programs kept from now on; the
  // entries of one longer than a chunk are given back.
  std::size_t kept = 0;
  chunk_bytes_ = 0;
  for (std::vector<double>& chunk : chunks_) {
    chunk.clear();
    if (chunk.capacity() > kChunk) continue;
    chunk_bytes_ += chunk.capacity() * sizeof(double);
    chunks_[kept++].swap(chunk);
  }
  chunks_.resize(kept);
  used_ = 0;
  kept_.clear();
  heads_.assign(1024, -1);
  bits_heads_.assign(1024, -1);
  ++let_go_;
}

void ProgramVerdicts::grow() {
  heads_.assign(heads_.size() * 2, -1);
  bits_heads_.assign(heads_.size(), -1);
  for (std::size_t k = 0; k < kept_.size(); ++k) {
    std::int64_t& head = heads_[slot(kept_[k].key)];
    kept_[k].next = head;
    head = std::int64_t(k);
    std::int64_t& bits_head = bits_heads_[slot(kept_[k].bits)];
    kept_[k].bits_next = bits_head;
    bits_head = std::int64_t(k);
  }
}

void ProgramVerdicts::keep(const Presolved& p, bool consistent, bool equal_only) {
  const std::size_t n = p.c.size() + p.a.a.size();
  // The tables grow by doubling: they are counted as they would be.
  if (kept_.size() == kept_.capacity() &&
      bytes() + (kept_.capacity() + 1) * (sizeof(Kept) + 4 * sizeof(std::int64_t)) > bound_)
    clear();
  double* at = room(n);
  if (!at) return;
  if (kept_.size() >= heads_.size()) grow();
  std::vector<double>& chunk = chunks_[used_];
  chunk.insert(chunk.end(), p.c.begin(), p.c.end());
  chunk.insert(chunk.end(), p.a.a.begin(), p.a.a.end());
  std::int64_t& head = heads_[slot(last_key_)];
  std::int64_t& bits_head = bits_heads_[slot(last_bits_)];
  kept_.push_back(
      Kept{p.a.rows, p.a.cols, at, head, bits_head, last_key_, last_bits_, consistent, equal_only, false});
  head = bits_head = std::int64_t(kept_.size() - 1);
}

}  // namespace marlib
