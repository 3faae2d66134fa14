/*
 * Checks the random operations against the C library generator they draw from, and the gamma and
 * integration routines against known values. Since rand() is one process-wide sequence, a test can
 * seed it, run an operation, seed it again and replay the draws by hand; how many values an
 * operation takes, and in which order, is thus part of what is fixed here. The unseeded start of
 * the sequence can only be seen in a new process, so one test starts the test binary again and
 * reads its output.
 */
#include "core/random.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/list_accessors.h"
#include "core/strings.h"

extern char** environ;

namespace caldrakit {
namespace {

Value rd(const char* s) { return read_from_string(s); }
std::string wr(const Value& v) { return write_to_string(v); }

// The generator's next value, to tell how many values an operation drew:
// replaying a seed, the operation's draws are skipped over by hand.
int raw_after(int seed, int skip) {
  ::srand(unsigned(seed));
  for (int i = 0; i < skip; ++i) ::rand();
  return ::rand();
}

// Runs `op` after seeding with `seed`, and tells how many values it drew.
template <class F>
int draws_of(int seed, F op) {
  ::srand(unsigned(seed));
  op();
  int next = ::rand();
  // The value after op is looked up in the replayed sequence: if op drew 4 values, next is the
  // fifth, and raw_after(seed, 4) matches. When none of the counts 0 to 63 fits, the result is -1,
  // which no test expects.
  for (int n = 0; n < 64; ++n)
    if (raw_after(seed, n) == next) return n;
  return -1;
}

TEST(Random, EachOperationDrawsAsStated) {
  // A range of one has a single outcome, yet a value is still drawn.
  EXPECT_EQ(draws_of(7, [] { EXPECT_EQ(random_integer(1), 0); }), 1);
  EXPECT_EQ(draws_of(7, [] { EXPECT_EQ(wr(deal(kNil)), "()"); }), 0);
  EXPECT_EQ(draws_of(7, [] { EXPECT_EQ(wr(n_random_elements_without_replacement(0, rd("(1 2 3)"))), "()"); }), 0);
  Value one = rd("(x)");
  EXPECT_EQ(draws_of(7,
                     [&] {
                       Value d = deal(one);
                       EXPECT_EQ(wr(d), "(X)");
                       EXPECT_FALSE(d == one);  // a new list
                     }),
            1);
  EXPECT_EQ(draws_of(7, [] { deal(rd("(1 2 3 4)")); }), 4);
  // One draw per element but the first for the deal, then one per element
  // placed into a drawn class.
  EXPECT_EQ(draws_of(7, [] { random_partition_of_size(2, rd("(1 2 3 4 5)")); }), 4 + 3);
  // Two classes leave 5 - 2 = 3 elements to place; five classes leave none, so only the 4 draws of
  // the deal remain.
  EXPECT_EQ(draws_of(7, [] { random_partition_of_size(5, rd("(1 2 3 4 5)")); }), 4);
  EXPECT_EQ(draws_of(7, [] { random_member(rd("(a b c)")); }), 1);
  EXPECT_EQ(draws_of(7, [] { random_boolean(); }), 1);
}

TEST(Random, ValuesFollowTheGenerator) {
  for (int seed : {1, 2, 3, 99}) {
    SCOPED_TRACE(seed);
    int r = raw_after(seed, 0);
    // The divisor is 2^31, one above rand_max, which keeps the quotient below 1 and
    // random_integer(10) at 9 or less. With seed 1 glibc gives 1804289383, hence about 0.840 and
    // the integer 8.
    double real = double(r) / 2147483648.0;
    ::srand(unsigned(seed));
    EXPECT_EQ(random_real(), real);
    ::srand(unsigned(seed));
    EXPECT_EQ(random_integer(10), std::int64_t(std::floor(real * 10)));
    ::srand(unsigned(seed));
    EXPECT_EQ(random_boolean(), real >= 0.5);
    ::srand(unsigned(seed));
    EXPECT_EQ(rand(), r);
  }
  EXPECT_EQ(rand_max, 2147483647.0);
}

TEST(Random, WithoutReplacementTheLastDrawnComesFirst) {
  for (int seed : {1, 5, 11, 12, 13}) {
    SCOPED_TRACE(seed);
    ::srand(unsigned(seed));
    // With the same seed and a pool still of three, this is the index that the first draw below
    // uses.
    std::int64_t first = random_integer(3);
    Value l = rd("(a b c)");
    ::srand(unsigned(seed));
    Value got = n_random_elements_without_replacement(2, l);
    ASSERT_EQ(length(got), 2u);
    // The first draw is the element at `first`; it ends up last.
    EXPECT_TRUE(car(cdr(got)) == list_ref(l, std::size_t(first)));
    EXPECT_FALSE(car(got) == car(cdr(got)));
  }
  // Equal elements are distinct entries of the pool.
  Value twice = rd("(7 7)");
  // Picking by position keeps both sevens; removing by equality would lose one.
  EXPECT_EQ(wr(deal(twice)), "(7 7)");
}

TEST(Random, DealIsAPermutation) {
  ::srand(3);
  std::vector<int> v = {1, 2, 3, 4, 5, 6};
  std::vector<int> d = deal(v);
  std::vector<int> sorted = d;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, v);
  // The typed and generic versions draw alike.
  ::srand(3);
  Value dv = deal(rd("(1 2 3 4 5 6)"));
  std::string typed;
  for (int x : d) typed += concat(typed.empty() ? "" : " ", std::to_string(x));
  EXPECT_EQ(wr(dv), "(" + typed + ")");
}

TEST(Random, PartitionOfSize) {
  ::srand(5);
  Value all_single = random_partition_of_size(4, rd("(1 2 3 4)"));
  ASSERT_EQ(length(all_single), 4u);
  EXPECT_EQ(wr(car(all_single)), "(1)");
  for (Value c = all_single; !null_p(c); c = cdr(c)) EXPECT_EQ(length(car(c)), 1u);
  EXPECT_EQ(length(random_partition_of_size(1, rd("(1 2 3 4)"))), 1u);
  EXPECT_EQ(length(car(random_partition_of_size(1, rd("(1 2 3 4)")))), 4u);
  for (int seed = 0; seed < 20; ++seed) {
    ::srand(unsigned(seed));
    Partition<int> p = random_partition_of_size(3, std::vector<int>{1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(p.size(), 3u);
    std::vector<int> elements;
    for (const auto& c : p) {
      EXPECT_FALSE(c.empty());
      elements.insert(elements.end(), c.begin(), c.end());
    }
    // Sorting the joined classes and comparing with the input shows in one step that they cover it
    // and do not overlap.
    std::sort(elements.begin(), elements.end());
    EXPECT_EQ(elements, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  }
}

TEST(Random, GammaFromItsTable) {
  const auto& t = gamma_table();
  ASSERT_EQ(t.size(), 101u);
  for (std::size_t k = 0; k < t.size(); ++k) {
    SCOPED_TRACE(k);
    // Entry k stands for 1 + k/100. Rounding to five decimals is off by at most half a unit, 5e-6;
    // entry 73 is given twice that.
    EXPECT_NEAR(t[k], std::tgamma(1.0 + double(k) / 100.0), k == 73 ? 1e-5 : 5e-6);
    EXPECT_EQ(std::round(t[k] * 1e5) / 1e5, t[k]);  // five decimals
  }
  EXPECT_EQ(t[46], 0.8856);
  EXPECT_EQ(t[73], 0.91466);
  struct Case {
    double x, expected;
  } cases[] = {{1, 1.0}, {2, 1.0}, {1.5, 0.88623}, {3.5, 2.5 * (1.5 * 0.88623)}, {1.999, 0.99581}, {5, 24.0}};
  // Arguments above 2 are stepped down by gamma(x) = (x - 1) gamma(x - 1), so 3.5 becomes 2.5 *
  // (1.5 * 0.88623); the expected products are grouped the same way because the comparison is
  // exact. Between entries the lower one is used without interpolation: 1.999 gives entry 99,
  // 0.99581.
  for (const auto& c : cases) EXPECT_EQ(gamma(c.x), c.expected) << c.x;
  EXPECT_EQ(gamma(3.5), 3.3233625);
  EXPECT_EQ(log_gamma(1.5), std::log(0.88623));
  EXPECT_EQ(log_gamma(2.5), std::log(1.5) + std::log(0.88623));
  EXPECT_EQ(log_gamma(2), 0.0);
}

TEST(Random, Integrate) {
  auto id = [](const Value& x) { return x; };
  EXPECT_EQ(wr(integrate(id, Value(0), Value(1), 2)), "0.5");
  EXPECT_EQ(wr(integrate([](const Value&) { return Value(3); }, Value(0), Value(2), 4)), "6.");
  // The trapezoid rule with h = 0.5 gives 0.5 * (0/2 + 0.25 + 1/2) = 0.375, above the true 1/3.
  EXPECT_EQ(wr(integrate([](const Value& x) { return mul(x, x); }, Value(0), Value(1), 2)), "0.375");
  std::vector<std::string> asked;
  integrate(
      [&](const Value& x) {
        asked.push_back(wr(x));
        return x;
      },
      Value(0), Value(3), 3);
  EXPECT_EQ(asked, (std::vector<std::string>{"0", "1", "2", "3"}));  // once each, exact h
  EXPECT_EQ(integrate([](double x) { return x * x; }, 0.0, 1.0, 2), 0.375);
}

class RandomDeathTest : public ::testing::Test {
 protected:
  // Threadsafe style runs the child from the binary again instead of a plain fork. The program
  // name set here is what opens the first message tested below.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program = intern("ostrel");
  }
  void TearDown() override { program = kFalse; }
};

TEST_F(RandomDeathTest, Refusals) {
  // This refusal is reported under the program's name and with status 255; the others carry the
  // starred prefix and status 1.
  EXPECT_EXIT(n_random_elements_without_replacement(3, rd("(1 2)")), ::testing::ExitedWithCode(255),
              "^ostrel: Not enough elements\n$");
  EXPECT_EXIT(random_member(kNil), ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* CAR Argument not a PAIR: \\(\\)\n");
  EXPECT_EXIT(n_random_elements_without_replacement(-1, rd("(1 2)")), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* N-RANDOM-ELEMENTS-WITHOUT-REPLACEMENT Argument is out of range: -1\n");
  EXPECT_EXIT(random_partition_of_size(3, rd("(1 2)")), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* RANDOM-PARTITION-OF-SIZE Argument is out of range: 3\n");
  EXPECT_EXIT(random_partition_of_size(0, rd("(1 2)")), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* RANDOM-PARTITION-OF-SIZE Argument is out of range: 0\n");
  EXPECT_EXIT(gamma(0.5), ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* GAMMA Argument is out of range: 0.5\n");
  EXPECT_EXIT(log_gamma(std::nan("")), ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* LOG-GAMMA Argument is out of range");
  EXPECT_EXIT(integrate([](const Value& x) { return x; }, Value(0), Value(1), 0), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* / Divisor is equal to 0: 0\n");
}

// Two runs of a program draw the same sequence, starting where an unseeded
// generator starts.  The child is this test binary, run with a filter.
TEST(RandomChild, PrintFirstDraws) {
  // In an ordinary run the variable is unset and the test skips itself; run_child sets it.
  if (!std::getenv("CALDRA_RANDOM_CHILD")) GTEST_SKIP() << "only run as a child";
  std::printf("draws:");
  for (int i = 0; i < 4; ++i) std::printf(" %lld", static_cast<long long>(rand()));
  std::printf(" %d\n", int(random_integer(1000)));
  std::fflush(stdout);
}

std::string run_child() {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=RandomChild.PrintFirstDraws";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  // The child gets this one variable as its whole environment, so no test settings are inherited
  // from outside.
  std::vector<std::string> env_strings = {"CALDRA_RANDOM_CHILD=1"};
  std::vector<char*> env = {env_strings[0].data(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading: while it is open, the read loop would
  // never see the end of the output.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  close(fds[0]);
  // pid is set only by a successful spawn, so a failure must return before waitpid.
  if (rc != 0) return "spawn failed";
  int status = 0;
  // Waiting comes after the output is drained, or a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  // The test framework prints around the draws, so only the line from the marker on is kept;
  // without a marker the whole output is returned and appears in the failure.
  std::size_t at = out.find("draws:");
  return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
}

TEST(Random, TwoRunsDrawTheSameSequence) {
  std::string a = run_child(), b = run_child();
  EXPECT_EQ(a, b);
  // glibc's generator before any srand().
  EXPECT_TRUE(a.starts_with("draws: 1804289383 846930886 1681692777 1714636915")) << a;
}

TEST(Random, RandomizeAdvancesTheGenerator) {
  // The draws after randomize are those after getpid() draws.
  ::srand(1);
  randomize();
  std::int64_t after = rand();
  ::srand(1);
  // One random_boolean is one draw, and getpid() gives the same count that randomize used in this
  // process.
  for (int i = getpid(); i > 0; --i) random_boolean();
  EXPECT_EQ(rand(), after);
}

}  // namespace
}  // namespace caldrakit
