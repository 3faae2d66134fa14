#include "ostrel/refusals.h"

#include "ostrel/app.h"
#include "toolkit/event_loop.h"
#include "toolkit/panes.h"

namespace ostrel {

using namespace caldrakit;

void refuse(const std::string& text) {
  message(text);
  caldrakit::abort();
}

void require_movie_mode() {
  if (!movie_mode_p(mode)) refuse("Can only do this in movie, polygons, or movie-and-polygons mode");
}

const recognition::Movie& require_movie(const Analysis& analysis) {
  if (!analysis.movie) refuse("You need to capture first");
  return *analysis.movie;
}

namespace {

// The innermost scope; each one passes what it does not show to the one
// around it.
ErrorsShown* innermost = nullptr;

}  // namespace

void ErrorsShown::shown(std::string_view op, std::string_view text) {
  const ErrorKind kind = runtime_error_kind();
  ErrorsShown* outermost = innermost;
  for (ErrorsShown* s = innermost; s != nullptr; s = s->outer_) {
    if (s->kind_ == kind) refuse(std::string(text));
    outermost = s;
  }
  // Any other error goes to the handler in force around the scopes.
  if (outermost != nullptr && outermost->previous_ != nullptr) outermost->previous_(op, text);
}

ErrorsShown::ErrorsShown(ErrorKind kind)
    : kind_(kind), previous_(set_runtime_error_handler(shown)), outer_(innermost) {
  innermost = this;
}

ErrorsShown::~ErrorsShown() {
  innermost = outer_;
  set_runtime_error_handler(previous_);
}

}  // namespace ostrel
