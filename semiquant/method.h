// semiquant as a row of the method table.
#pragma once

#include "core/method.h"

namespace xq::semiquant {

extern const MethodDefinition semiquantMethod;

}  // namespace xq::semiquant
