// The movie under analysis as the commands keep it: the captured movie with
// its objects' colours, and the models of its frames, in the recognition
// library's own types.  The window owns one and hands it to the commands
// that read or change it.  The event primitives' *polygon-movie*, *colours*
// and *kinematic-models* are written from it where the events are listed
// (recognition::movie_events); nothing in the program reads them back.
#pragma once

#include <optional>

#include "recognition/captured_movie.h"
#include "recognition/frame_search.h"

namespace ostrel {

struct Analysis {
  // None before the first capture, and once a selection of a region or an
  // abandoned capture has discarded it (*polygon-movie* false).
  std::optional<recognition::Movie> movie;
  // None until Models has run on this movie (*kinematic-models* false);
  // while Models searches here, a list per frame, empty for the frames not
  // yet searched; once it is done, the chosen model of every frame.
  std::optional<recognition::MovieModels> models;
};

}  // namespace ostrel
