// microquant: iterative standardless microanalysis for EDS or WDS.
#include "apps/settings/program_settings.h"
#include "framework/run.h"

int main() { return xq::runProgram(xq::microquantSettings()); }
