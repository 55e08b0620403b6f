// zafquant: standardless quantitative analysis with ZAF refinement.
#include "apps/settings/program_settings.h"
#include "framework/run.h"

int main() { return xq::runProgram(xq::zafquantSettings()); }
