// caldrakit-operations: the console's table as the program caldrakit fills
// it, one entry a line, for tools that drive the console by every name
// (tools/fuzz-console).
//
//   operation NAME MIN MAX DETERMINISM PARAMETER...
//   global NAME settable|read-only
//
// MAX is -1 for any number of arguments; DETERMINISM is "nd" for a choice
// point or generator, "d" otherwise.
#include <cstdio>

#include "console/library.h"
#include "core/operations.h"

int main() {
  caldrakit::Operations ops;
  caldrakit::register_console_library(ops);
  for (const caldrakit::Operation* op : ops.operations()) {
    std::printf("operation %s %d %d %s", op->name.c_str(), op->min_args, op->max_args, op->nd ? "nd" : "d");
    for (const std::string& p : op->parameters) std::printf(" %s", p.c_str());
    std::printf("\n");
  }
  for (const caldrakit::GlobalVariable* g : ops.globals())
    std::printf("global %s %s\n", g->name.c_str(), g->set ? "settable" : "read-only");
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
