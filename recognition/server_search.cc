/*
 * Searches the frames of a movie through remote invocations: one request per frame is made before
 * deresult gathers the replies, and reply t becomes models[t]. The done callback therefore first
 * runs when the replies are in, in frame order.
 */
#include "recognition/frame_search.h"

#include <vector>

#include "core/value.h"
#include "models/search.h"
#include "remote/client.h"

namespace recognition {

using namespace caldrakit;

MovieModels ServerFrameSearch::search(const PolygonMovie& movie, const FrameDone& done) {
  const std::size_t frames = movie.size();
  start_statistics(0);
  // Taken before the requests so that the difference below counts only what this search added.
  const marlib::LpStatistics before = marlib::lp_statistics();
  Value symbol = intern("SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS");
  std::vector<Value> invocations;
  for (std::size_t t = 0; t < frames; ++t) invocations.push_back(marlib::invoke(symbol, {polygon_frame_to_value(movie[t])}));
  Value replies = marlib::deresult(make_vector(std::move(invocations)));
  count_whole(marlib::lp_statistics() - before);
  MovieModels models(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    models[t] = marlib::kinematic_models_from_value(vector_ref(replies, long(t)));
    if (done) done(t, models[t]);
  }
  return models;
}

}  // namespace recognition
