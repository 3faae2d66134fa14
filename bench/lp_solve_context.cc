// Every benchmark's context line says which lp_solve the build runs: the
// routed archive (stability/lp_solve/contract.h) or the archive as it is,
// and why.
#include <benchmark/benchmark.h>

#include "stability/lp_solve/contract.h"

namespace {

const bool said = [] {
  benchmark::AddCustomContext("lp_solve", marlib::lp_solve_path());
  return true;
}();

}  // namespace
