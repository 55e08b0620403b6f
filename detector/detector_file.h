// The detector file: a small text form of a DetectorModel, which `--detector-model FILE` reads and
// `calibrate-detector` writes. One item per line, '#' starts a comment, thicknesses in micrometres:
//
//   detector  my-sdd                       name shown in the output
//   window    Al 2.70 0.04                 a window layer: formula, density (g/cm³), thickness (um)
//   window    C10H8O4N 1.39 0.3            (as many as the window has, outermost first)
//   grid      Si 2.33 380 0.77             support grid: formula, density, thickness, open fraction
//   contact   Au 19.3 0.02                 a contact layer (as many as there are)
//   dead-layer 0.1                         inactive crystal (um)
//   crystal   Si 2.33 450                  active layer: formula, density, thickness (um)
//   solid-angle 0.03                       (sr), optional
//   correction 0.28 6.4 0.01 -0.02 0.003   fitted correction: lowest and highest energy (keV),
//                                          then c_0 c_1 ... of exp(sum c_k ln(E/keV)^k)
//
// `crystal` is required; a file with no `window` line is a windowless detector.
#pragma once

#include <string>

#include "detector/detector_model.h"

namespace xq::detector {

/// The model a detector file describes; `label` names the file in messages. A line that breaks
/// the form is refused with an AnalysisError naming the file, the line number and the item.
DetectorModel readDetectorFile(const std::string& text, const std::string& label);

/// The file text of a model (LF line ends); readDetectorFile reads it back to the same model.
std::string detectorFileText(const DetectorModel& detector);

}  // namespace xq::detector
