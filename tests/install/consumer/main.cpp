// quantify NAME.dat: the example of docs/library.md, a program built against the installed library, printing the
// weight fractions in their shortest exact form so that the test can compare them with xquant's.
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

#include "xquant/xquant.h"

std::string bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    xq::Analysis a;
    a.table = xq::readMeasurement(argv[1], bytesOf(argv[1]), xq::Method::zafquant, a.measurement);
    a.conditions = xq::readConditionsText("Cond.dat", bytesOf("Cond.dat"), xq::Method::zafquant);
    a.layers = xq::readDetectorText("spt.dat", bytesOf("spt.dat"));
    const xq::MethodResult result = xq::quantifyAnalysis({xq::Method::zafquant}, a);
    for (int i = 1; i <= a.table.elementCount; ++i) {
        char fraction[32] = {};
        std::to_chars(fraction, fraction + 31, result.rows[i].weightFraction);  // shortest exact form
        std::cout << a.table[i].symbol << " " << fraction << "\n";
    }
}
