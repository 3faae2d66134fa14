// The names of the files made from one movie's pathname.
#pragma once

#include <string>

namespace caldrakit {

// The base (the pathname without its extension, strip_extension), a suffix
// that tells the movie's files apart ("-events", "-3-most-preferred-model")
// and the files' extension, joined as they are: base, suffix, "." and the
// extension.  A base whose last component still holds a "." keeps it, so
// every frame of the movie "pick.up.polygon-movie" has a file of its own
// ("pick.up-3-most-preferred-model.kgp").  For a base without "." in its
// last component this is the name that replace_extension (or
// default_extension) of base and suffix gives.
std::string derived_pathname(const std::string& base, const std::string& suffix, const std::string& extension);

}  // namespace caldrakit
