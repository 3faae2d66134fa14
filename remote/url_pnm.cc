/*
 * Runs read_pnm on the response body inside call_with_input_url; the image leaves through a
 * captured optional, since the callback must return a Value.
 */
#include "remote/url_pnm.h"

#include <optional>

#include "images/pnm.h"
#include "remote/url.h"

namespace marlib {

caldrakit::Image read_pnm_from_url(const caldrakit::Value& url) {
  std::optional<caldrakit::Image> image;
  call_with_input_url(url, [&](caldrakit::IStream& in) {
    image = caldrakit::read_pnm(in, caldrakit::string_chars(url));
    return caldrakit::kFalse;
  });
  return std::move(*image);
}

}  // namespace marlib
