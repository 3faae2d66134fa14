// The image operations of the console: colour spaces, image records and
// PNM files, pixel-wise and neighbourhood operations, conversions and
// filters, each on images in their record form.
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_image_operations(Operations& ops);

}  // namespace caldrakit
