// Measured family weights that replace xraylib's where its L and M weights are poor.
#pragma once

#include "spectrum/line_data.h"

namespace xq::spectrum {

/// Replaces the weights of the family's lines by measured ones where the table has the element
/// and family; the alpha group keeps a total weight of 1.
void applyEmpiricalWeights(FamilyLines& family);

}  // namespace xq::spectrum
