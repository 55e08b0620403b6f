// microquant as a row of the method table.
#pragma once

#include "framework/method.h"

namespace xq::microquant {

extern const MethodDefinition microquantMethod;

}  // namespace xq::microquant
