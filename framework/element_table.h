// The oxygen-ratio screen of oxide mode, over the element table built in core/element_table.h.
#pragma once

#include "core/element_table.h"
#include "framework/console.h"

namespace xq {

/// The oxygen-ratio screen: shows each entry and reads the number typed for it.
/// `headingPerEntry` draws the heading again before each entry (nothing when there is none).
void askOxygenRatios(Console& console, ElementTable& table, bool headingPerEntry);

}  // namespace xq
