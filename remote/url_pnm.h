// An image read by URL: the body of an "http://" response read with the
// image library's PNM stream reader, as read-pnm reads a file.
#pragma once

#include "core/value.h"
#include "images/image.h"

namespace marlib {

// The body as one PBM, PGM or PPM image: the same forms, results and
// messages as read-pnm, the URL naming the source ("PNM data end early:
// <url>").  No extension is added to the URL.
caldrakit::Image read_pnm_from_url(const caldrakit::Value& url);

}  // namespace marlib
