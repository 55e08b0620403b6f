// thinfilm: analysis of thin specimens by the ratio method.
#include "apps/settings/program_settings.h"
#include "framework/run.h"

int main() { return xq::runProgram(xq::thinfilmSettings()); }
