// Faults planted in blocks of lp_solve's heap (lp_solve/heap.h), for the
// tests that run this under valgrind's memcheck and expect it to report
// each: the heap tells memcheck of its blocks as an allocator does, also of
// the blocks a problem's image (lp.cc) leaves held.
//
//   stability_heap_faults_probe past-end|freed|unwritten|image-past-end|image-freed|clean
#include <lpsolve/lp_lib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "stability/lp.h"
#include "stability/lp_solve/heap.h"
#include "stability/lp_solve/quick.h"

namespace {

// Keeps the compiler from dropping a read.
volatile unsigned char sink;

// A problem made from an image of make_lp's, when the build makes one.
lprec* from_image() {
  marlib::Presolved p;
  p.a = marlib::LpMatrix(2, 3);
  p.a.a = {1, -1, 2, -3, 0.25, 1};
  p.c = {1, 0, -1};
  // The first problem of the program sets up lp_solve's BLAS handle, which
  // an image needs.
  for (int k = 0; k <= 2 * marlib::lp_solve_makes_before_image; ++k) {
    const long images = marlib::lp_solve_problems_from_images();
    lprec* lp = marlib::lp_solve_problem(p, marlib::StabilityOptions{});
    if (marlib::lp_solve_problems_from_images() > images) return lp;
    marlib::delete_lp_solve_problem(lp);
  }
  std::fprintf(stderr, "no problem was made from an image\n");
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string fault = argv[1];
  if (!marlib::lp_solve_heap_linked_p() || !marlib::lp_solve_quick_routines_linked_p()) {
    std::fprintf(stderr, "lp_solve is linked as it is\n");
    return 77;
  }
  // The region is mapped at the first block.
  lp_heap_free(lp_heap_malloc(16));
  if (fault == "past-end") {
    auto* block = static_cast<unsigned char*>(lp_heap_malloc(24));
    std::memset(block, 1, 24);
    block[24] = 2;
    lp_heap_free(block);
  } else if (fault == "freed") {
    auto* first = static_cast<unsigned char*>(lp_heap_malloc(24));
    auto* second = static_cast<unsigned char*>(lp_heap_malloc(24));
    std::memset(first, 1, 24);
    lp_heap_free(first);
    sink = first[3];
    lp_heap_free(second);
  } else if (fault == "unwritten") {
    auto* block = static_cast<unsigned char*>(lp_heap_malloc(24));
    if (block[5] == 7) std::puts("seven");
    lp_heap_free(block);
  } else if (fault == "image-past-end" || fault == "image-freed" || fault == "clean") {
    lprec* lp = from_image();
    if (!lp) return 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(lp);
    if (fault == "image-past-end") sink = bytes[sizeof(lprec)];
    if (fault == "clean") {
      set_verbose(lp, NEUTRAL);
      if (solve(lp) != UNBOUNDED) return 1;
    }
    marlib::delete_lp_solve_problem(lp);
    if (fault == "image-freed") sink = bytes[8];
  } else {
    return 2;
  }
  std::puts("done");
  return 0;
}
