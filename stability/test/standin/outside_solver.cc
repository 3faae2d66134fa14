// A stand-in for the outside programs maple and matlab, for tests: started
// under the name "maple" it reads the simplex[feasible] input file named by
// its argument, under the name "matlab" the lp call on its standard input,
// and answers with GLPK in the words the real programs use ("true" or
// "false"; "unbounded").  CALDRA_STANDIN_LIE naming the program makes it
// give the wrong answer; CALDRA_STANDIN_SAY makes it print that text alone.
#include <glpk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Answers two kinds of solver call by turning their text into rows for one GLPK routine. The
// program name selects the reader: maple and matlab each parse their input into Row values, call
// solve and print a fixed phrase chosen from the result. maple asks whether the rows can be met at
// all and looks at the status; matlab asks whether a direction of gain exists and looks at the
// size of the optimum. Input that cannot be read ends with exit code 2, so it is not mistaken for
// a verdict.
struct Row {
  std::vector<std::pair<int, double>> terms;
  int kind;  // GLP_UP (<= rhs) or GLP_FX (= rhs)
  double rhs;
};

[[noreturn]] void bad(const std::string& why) {
  std::cerr << "stand-in: cannot read the input: " << why << "\n";
  std::exit(2);
}

// Maximise objective . x over the rows with every variable in [-1, 1]
// (free: the question is about a cone or an affine set through it).
// Returns the GLPK status and the optimum.
int solve(const std::vector<Row>& rows, int n, const std::vector<double>& objective, double& best) {
  glp_prob* lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MAX);
  // GLPK accepts only a positive count when adding rows or columns, so empty problems skip these
  // calls.
  if (!rows.empty()) glp_add_rows(lp, int(rows.size()));
  if (n > 0) glp_add_cols(lp, n);
  for (int j = 0; j < n; ++j) {
    // With an objective, the box keeps the optimum finite: a cone with a direction of gain then
    // has a positive optimum instead of an endless one. Without an objective only feasibility
    // counts, and bounds could wrongly exclude a solution, so the variables are free.
    glp_set_col_bnds(lp, j + 1, objective.empty() ? GLP_FR : GLP_DB, -1.0, 1.0);
    if (!objective.empty()) glp_set_obj_coef(lp, j + 1, objective[std::size_t(j)]);
  }
  // GLPK counts from 1 and ignores element 0 of these arrays; the dummy entry fills that place and
  // is left out of the count given to glp_load_matrix.
  std::vector<int> ia{0}, ja{0};
  std::vector<double> ar{0.0};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    glp_set_row_bnds(lp, int(r) + 1, rows[r].kind, rows[r].rhs, rows[r].rhs);
    for (auto [j, v] : rows[r].terms) {
      // Catches a matrix row with a nonzero beyond the length of the objective, or a negative
      // variable number.
      if (j < 0 || j >= n) bad("variable out of range");
      ia.push_back(int(r) + 1);
      ja.push_back(j + 1);
      ar.push_back(v);
    }
  }
  glp_load_matrix(lp, int(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  glp_simplex(lp, &parm);
  int status = glp_get_status(lp);
  best = glp_get_obj_val(lp);
  glp_delete_prob(lp);
  return status;
}

bool lie(const char* me) {
  const char* who = std::getenv("CALDRA_STANDIN_LIE");
  return who && std::strcmp(who, me) == 0;
}

// Reads constraints such as 2*X0-3*X1<=5, which becomes the terms (0, 2) and (1, -3), kind GLP_UP
// and right side 5.
int maple(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::size_t open = text.find("({"), close = text.find("},UNRESTRICTED);");
  if (open == std::string::npos || close == std::string::npos) bad("no simplex[feasible] call");
  std::string body = text.substr(open + 2, close - open - 2);
  std::vector<Row> rows;
  int n = 0;
  std::stringstream constraints(body);
  std::string c;
  while (std::getline(constraints, c, ',')) {
    while (!c.empty() && (c.front() == '\n' || c.front() == ' ')) c.erase(c.begin());
    if (c.empty()) continue;
    Row row;
    std::size_t rel = c.find("<=");
    std::size_t eq = c.find('=');
    // The test for <= has to decide, since a search for = also succeeds inside <=.
    row.kind = rel != std::string::npos ? GLP_UP : GLP_FX;
    std::size_t lhs_end = rel != std::string::npos ? rel : eq;
    if (lhs_end == std::string::npos) bad("no relation");
    // In both relations = is the last character, so the right side starts just after it.
    row.rhs = std::strtod(c.c_str() + c.find('=') + 1, nullptr);
    const char* s = c.c_str();
    const char* end = s + lhs_end;
    while (s < end) {
      char* after;
      // strtod takes the sign along with the number, so the sign between two terms needs no step
      // of its own.
      double v = std::strtod(s, &after);
      if (after == s || std::strncmp(after, "*X", 2) != 0) bad("bad term");
      int j = int(std::strtol(after + 2, &after, 10));
      row.terms.push_back({j, v});
      // The number of columns is the highest variable number plus one; a variable that no row
      // mentions cannot affect feasibility.
      n = std::max(n, j + 1);
      s = after;
    }
    rows.push_back(row);
  }
  double best;
  int status = solve(rows, n, {}, best);
  // With a zero objective, a feasible problem is normally reported as optimal at once; other
  // statuses count as infeasible.
  bool feasible = status == GLP_OPT || status == GLP_FEAS;
  if (lie("maple")) feasible = !feasible;
  std::printf("%s\n", feasible ? "true" : "false");
  return 0;
}

// Collects the text inside each [...] pair and leaves in after the position behind the last one.
// Brackets are not nested: a group ends at the first closing bracket. Without a group, after keeps
// its old value.
std::vector<std::string> groups(const std::string& text, std::size_t& after) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find('[', at)) != std::string::npos) {
    std::size_t end = text.find(']', at);
    if (end == std::string::npos) bad("unclosed bracket");
    out.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
    after = at;
  }
  return out;
}

std::vector<double> numbers(const std::string& s, char separator) {
  std::vector<double> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, separator))
    if (item.find_first_not_of(" ") != std::string::npos) out.push_back(std::strtod(item.c_str(), nullptr));
  return out;
}

int matlab() {
  std::stringstream ss;
  ss << std::cin.rdbuf();
  std::string text = ss.str(), joined;
  for (std::size_t at = 0; at < text.size();) {
    // A line continuation is dropped whole, so a number list split over several lines reads as
    // one.
    if (text.compare(at, 5, " ...\n") == 0) {
      at += 5;
      continue;
    }
    joined += text[at++];
  }
  std::size_t after = 0;
  std::vector<std::string> g = groups(joined, after);
  if (g.size() < 6) bad("too few arguments to lp");
  // The count follows the first comma after the last bracket; that many leading matrix rows are
  // equations.
  int q = int(std::strtol(joined.c_str() + joined.find(',', after) + 1, nullptr, 10));
  std::vector<double> f = numbers(g[0], ',');
  std::vector<Row> rows;
  std::stringstream rs(g[1]);
  std::string line;
  while (std::getline(rs, line, ';')) {
    // The size of rows is still the index of this row: with q = 1, row 0 is an equation and row 1
    // an inequality.
    Row row{{}, int(rows.size()) < q ? GLP_FX : GLP_UP, 0.0};
    std::vector<double> v = numbers(line, ',');
    for (std::size_t j = 0; j < v.size(); ++j)
      if (v[j] != 0.0) row.terms.push_back({int(j), v[j]});
    rows.push_back(row);
  }
  std::vector<double> objective;
  double scale = 1.0;
  // The call minimises f . x and solve maximises, hence the minus sign. For f = (0, -5) without
  // rows the optimum is 5, at x1 = 1.
  for (double x : f) objective.push_back(-x), scale = std::fmax(scale, std::fabs(x));
  double best;
  solve(rows, int(f.size()), objective, best);
  // The origin meets all rows, so the optimum is 0 unless some direction gains; the tolerance
  // grows with the largest coefficient to absorb rounding.
  bool unbounded = best > 1e-7 * scale;
  if (lie("matlab")) unbounded = !unbounded;
  std::printf("%s\n", unbounded ? "The problem is unbounded" : "Optimization terminated");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string me = argv[0];
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  me = me.substr(me.find_last_of('/') + 1);
  if (const char* say = std::getenv("CALDRA_STANDIN_SAY")) {
    std::printf("%s\n", say);
    return 0;
  }
  if (me == "maple" && argc == 2) return maple(argv[1]);
  if (me == "matlab" && argc == 1) return matlab();
  std::cerr << "stand-in: run as maple FILE or matlab <FILE\n";
  return 2;
}
