#include "images/image_size.h"

namespace marlib {

int width = 640;
int height = 480;

}  // namespace marlib
