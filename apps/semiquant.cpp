// semiquant: standardless semiquantitative analysis.
#include "apps/settings/program_settings.h"
#include "framework/run.h"

int main() { return xq::runProgram(xq::semiquantSettings()); }
