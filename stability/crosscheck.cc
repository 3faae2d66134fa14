/*
 * Asks several solvers whether some v satisfies the homogeneous rows a.v <= 0 with c.v > 0, and
 * compares their answers. For maple and matlab the matrices are presolved, turned into program
 * text, written to a scratch file and run through a child process, whose captured output is
 * searched for a telling word. The third solver gets the matrices as the caller gave them, and the
 * majority of the three answers is returned. Writing a matrix out as a matlab function stands
 * apart from this path.
 */
#include "stability/crosscheck.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/file_system.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/strings.h"
#include "stability/tableau.h"

// POSIX leaves the declaration of this variable to the program; run copies the child's environment
// from it.
extern char** environ;

namespace marlib {

using caldrakit::format_string;
using caldrakit::Value;

namespace {

std::string number(double x) { return caldrakit::write_to_string(Value(x)); }

// The terms of one row: "+~s*X~s" for an entry that is not negative,
// "~s*X~s" for a negative one; zero entries give none.
std::string terms(const double* row, int n) {
  // The row (2.5, 0, -1.5) becomes "+2.5*X0-1.5*X2": a negative number brings its own sign, so
  // only the others need a plus to separate the terms.
  std::string out;
  for (int j = 0; j < n; ++j) {
    if (row[j] == 0.0) continue;
    out += format_string(row[j] < 0.0 ? "~s*X~s" : "+~s*X~s", Value(row[j]), Value(j));
  }
  return out;
}

// A scratch file of our own in *tmp*, named after the library.
struct Scratch {
  std::string path;
  explicit Scratch(const char* kind) {
    std::string pattern = caldrakit::tmp_ + "/Caldrakit." + kind + ".XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable buffer ending in a null character.
    // It also creates the file, which stays until the caller removes it with rm, as there is no
    // destructor.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) caldrakit::system_failure("Cannot make a scratch file");
    ::close(fd);
    path = name.data();
  }
  void write(const std::string& text) const {
    // Without O_CREAT the file must already exist, as the constructor made it; a symbolic link in
    // its place makes the open fail.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
    if (fd < 0) caldrakit::system_failure("Cannot write a scratch file");
    std::size_t done = 0;
    while (done < text.size()) {
      // A write may take only part of the text, so the loop goes on from the first byte not yet
      // written.
      ssize_t k = ::write(fd, text.data() + done, text.size() - done);
      if (k < 0) caldrakit::system_failure("Cannot write a scratch file");
      done += std::size_t(k);
    }
    if (::close(fd) != 0) caldrakit::system_failure("Cannot write a scratch file");
  }
};

// Runs the program with its standard input and output redirected, without
// a shell; its standard error passes through and its exit status is not
// looked at.  A program that cannot be started leaves the output empty.
void run(const std::vector<std::string>& argv, const std::string* input, const std::string& output,
         bool without_display) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
  // The output file must exist too, since the open does not create it. When input is null the
  // child keeps our standard input.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_TRUNC, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!without_display || std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
  env.push_back(nullptr);
  // Text still buffered goes out first, so that it comes before anything the child prints on
  // standard error.
  caldrakit::flush_stdout();
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  int status;
  // A signal can interrupt the wait, which is then repeated. Returning only after the child has
  // ended lets the caller read the complete output.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) caldrakit::system_failure("waitpid failed");
}

// Whether some whitespace-separated field of the output equals the word.
bool has_field(const std::vector<std::string>& lines, const char* word) {
  for (const std::string& line : lines)
    for (const std::string& f : caldrakit::fields(line))
      if (f == word) return true;
  return false;
}

std::string boolean(bool b) { return b ? "#T" : "#F"; }

// Of three booleans that are not all equal, exactly two agree, so each branch finds one odd
// answer, reports it with the row counts of a and b, and returns the other. With matlab true and
// the other two false, it prints "Matlab disagrees #T" and the counts, and returns false.
bool majority(bool matlab, bool maple, bool third, const char* third_name, const LpMatrix& a, const LpMatrix& b) {
  if (matlab == maple && maple == third) return third;
  Value ra(a.rows), rb(b.rows);
  std::string message;
  bool answer;
  if (maple == third) {
    message = format_string("Matlab disagrees ~a ~s ~s~%", boolean(matlab), ra, rb);
    answer = third;
  } else if (third == matlab) {
    message = format_string("Maple disagrees ~a ~s ~s~%", boolean(maple), ra, rb);
    answer = third;
  } else {
    message = format_string("~a disagrees ~a ~s ~s~%", third_name, boolean(third), ra, rb);
    answer = matlab;
  }
  caldrakit::standard_output().put(message);
  return answer;
}

}  // namespace

// The rows are homogeneous, so a v with C'.v > 0 can be scaled to make it exactly 1; that is why
// "=1" can stand for "positive". UNRESTRICTED lets the variables be negative.
std::string maple_input_text(const Presolved& p) {
  int n = p.a.cols;
  std::string out = "simplex[feasible]({";
  for (int r = 0; r < p.a.rows; ++r) out += terms(p.a.row(r), n) + "<=0,\n";
  // presolve leaves no equality rows, so no "=0," lines follow.
  out += terms(p.c.data(), n) + "=1},UNRESTRICTED);\n";
  return out;
}

// lp minimizes, so the objective is written negated to maximize C'.v. Subtracting from 0.0 also
// keeps a zero coefficient from becoming a negative zero.
std::string matlab_input_text(const Presolved& p) {
  int rows = p.a.rows, n = p.a.cols;
  std::string out = "lp([";
  for (int j = 0; j < n; ++j)
    out += number(0.0 - p.c[std::size_t(j)]) + (j + 1 < n ? ", ...\n" : "], ...\n[");
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < n; ++j) {
      out += number(p.a.at(r, j));
      if (j + 1 < n)
        out += ", ...\n";
      else
        out += r + 1 < rows ? "; ...\n" : "], ...\n[";
    }
  // The right-hand side is one zero per row: the loop writes all but the last, which closes the
  // bracket.
  for (int r = 0; r + 1 < rows; ++r) out += "0; ...\n";
  out += "0],[],[],[],0)\n";
  return out;
}

bool maple_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
  Presolved p = presolve(a, b, c);
  Scratch input("maple"), output("output");
  input.write(maple_input_text(p));
  run({"maple", input.path}, nullptr, output.path, false);
  std::vector<std::string> lines = caldrakit::read_file_lines(output.path);
  caldrakit::rm(input.path);
  caldrakit::rm(output.path);
  bool yes = has_field(lines, "true");
  // An output with neither word is no answer, so it stops here instead of counting as infeasible.
  if (!yes && !has_field(lines, "false")) caldrakit::fuck_up();
  return yes;
}

bool matlab_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
  Presolved p = presolve(a, b, c);
  // When presolving alone settles the question, no scratch file is made and matlab is not started.
  if (std::optional<bool> answer = presolved_answer(p)) return *answer;
  Scratch input("matlab"), output("output");
  input.write(matlab_input_text(p));
  // The program text is given as standard input here, while maple gets the file name as an
  // argument.
  run({"matlab"}, &input.path, output.path, true);
  std::vector<std::string> lines = caldrakit::read_file_lines(output.path);
  caldrakit::rm(input.path);
  caldrakit::rm(output.path);
  // v = 0 meets all the rows, so the maximum of C'.v is either 0 or, once some v makes it
  // positive, without bound by scaling v up. Unbounded therefore means consistent.
  return has_field(lines, "unbounded");
}

bool check_consistent1_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
  bool matlab = matlab_consistent_p(a, b, c);
  bool maple = maple_consistent_p(a, b, c);
  bool numrec = numrec_consistent_p(a, b, c);
  return majority(matlab, maple, numrec, "Numerical Recipes", a, b);
}

bool check_consistent2_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c,
                         const StabilityOptions& options) {
  bool matlab = matlab_consistent_p(a, b, c);
  bool maple = maple_consistent_p(a, b, c);
  bool lp = lp_solve_consistent_p(a, b, c, options);
  return majority(matlab, maple, lp, "lp_solve", a, b);
}

void write_matlab_matrix(const Value& matrix) {
  const auto& rows = caldrakit::vector_elements(matrix);
  std::size_t columns = rows.empty() ? 0 : caldrakit::vector_length(rows[0]);
  std::string text = "function a=foo()\n";
  // The matrix starts as zeros, so only nonzero entries need an assignment, with indices counted
  // from 1. The rows (0 5) and (7 0) give a=zeros(2,2), a(1,2)=5 and a(2,1)=7.
  text += format_string("a=zeros(~a,~a);~%", Value(long(rows.size())), Value(long(columns)));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = caldrakit::vector_elements(rows[r]);
    for (std::size_t j = 0; j < row.size(); ++j)
      if (!caldrakit::zero_p(row[j]))
        text += format_string("a(~a,~a)=~a;~%", Value(long(r + 1)), Value(long(j + 1)), row[j]);
  }
  // The file is the product: written beside itself and renamed into place,
  // so an existing link there is replaced, never followed.
  caldrakit::write_file_atomically("/tmp/foo.m", [&](caldrakit::OStream& out) { out.put(text); });
}

}  // namespace marlib
