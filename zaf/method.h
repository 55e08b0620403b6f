// zafquant as a row of the method table.
#pragma once

#include "core/method.h"

namespace xq::zaf {

/// zafquant: line codes K 1, L 2, M 3; the detector; k-ratio input; kRatio and the Z, A, F factors.
extern const MethodDefinition zafquantMethod;

}  // namespace xq::zaf
