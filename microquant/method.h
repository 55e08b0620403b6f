// microquant as a row of the method table.
#pragma once

#include "core/method.h"

namespace xq::microquant {

extern const MethodDefinition microquantMethod;

}  // namespace xq::microquant
