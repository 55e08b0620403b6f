// thinfilm as a row of the method table.
#pragma once

#include "core/method.h"

namespace xq::thinfilm {

extern const MethodDefinition thinfilmMethod;

}  // namespace xq::thinfilm
