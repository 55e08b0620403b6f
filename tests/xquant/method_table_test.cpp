#include <gtest/gtest.h>

#include <string>

#include "xquant/xquant.h"

namespace xq {
namespace {

// Every method is one row: found by its name, and a value that names no row is an error, never
// another method's computation.
TEST(MethodTable, EveryMethodIsOneRowAndAnUnknownOneIsAnError) {
    for (const Method method : {Method::zafquant, Method::semiquant, Method::microquant, Method::thinfilm}) {
        const MethodDefinition& row = methodDefinition(method);
        EXPECT_EQ(methodNamed(row.name), method) << row.name;
        EXPECT_EQ(std::string(methodName(method)), row.name);
        EXPECT_TRUE(row.checkInput && row.compute && row.prepareForPixels) << row.name;
    }
    EXPECT_FALSE(methodNamed("xpp").has_value());
    EXPECT_THROW(methodDefinition(static_cast<Method>(4)), AnalysisError);
    Analysis analysis;
    analysis.table.elementCount = 1;
    analysis.table[1] = {"FE", 26, "K  ", 1, 1000, 0};
    EXPECT_THROW(computeAnalysis({static_cast<Method>(9)}, analysis), AnalysisError);
}

}  // namespace
}  // namespace xq
