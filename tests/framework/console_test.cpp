/*
 * Checks the console in its two modes, chosen by the constructor's third argument: pages gathered
 * in a 25 by 80 screen model and written out whole, or terminal drawing with a cursor position for
 * every piece.
 */
#include "framework/console.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/checked_math.h"

namespace xq {
namespace {

TEST(Console, PagesAreWrittenBeforeTheyAreCleared) {
    std::istringstream in("sample\r\n");
    std::ostringstream out;
    StreamConsole console(in, out, false, false);
    console.clear();
    EXPECT_EQ(out.str(), "") << "nothing drawn yet: no page";
    console.writeAt(5, 3, "Title");
    EXPECT_EQ(console.ask(9, 22, "File : "), "sample") << "a CR before the line end is dropped";
    EXPECT_EQ(console.screen().row(), 10);
    EXPECT_EQ(console.screen().column(), 1);
    console.clear();
    std::string want = "\n\n\n\n  Title\n\n\n\n" + std::string(21, ' ') + "File : sample\n";
    // The answer ended row 9, so rows 10 to 25 follow as 16 empty lines: a page goes out at its
    // full height before the form feed.
    for (int r = 10; r <= 25; ++r) want += "\n";
    want += "\f\n";
    EXPECT_EQ(out.str(), want);
}

TEST(Console, EndOfInputIsAnError) {
    std::istringstream in("");
    std::ostringstream out;
    StreamConsole console(in, out, false, false);
    EXPECT_THROW(console.ask(9, 22, "File : "), AnalysisError);
    // The prompt is still only in the screen model when ask throws; this call writes it out.
    console.endOnError();
    EXPECT_NE(out.str().find("File :"), std::string::npos) << "the page of the error is written";
}

TEST(Console, TextWrapsAtColumn80AndScrollsAtRow25) {
    ScreenModel screen;
    // Columns 79 and 80 take a and b, so c is the first character to wrap.
    screen.moveTo(1, 79);
    screen.write("abc");
    EXPECT_EQ(screen.rowText(1), std::string(78, ' ') + "ab");
    EXPECT_EQ(screen.rowText(2), "c");
    screen.moveTo(25, 1);
    screen.write("last");
    screen.newLine();
    EXPECT_EQ(screen.rowText(24), "last");
    EXPECT_EQ(screen.rowText(1), "c");
}

TEST(Console, TerminalDrawingPositionsEveryPiece) {
    std::istringstream in("y\n");
    std::ostringstream out;
    StreamConsole console(in, out, true, false);
    console.writeAt(22, 32, "Hard copy (y/n): ");
    // The 17 characters of the prompt starting at column 32 end at 48, so the answer belongs at
    // 49.
    console.readLineAt(22, 49, "the answer");
    console.finish();
    const std::string s = out.str();
    EXPECT_NE(s.find("\x1b[22;32HHard copy (y/n): "), std::string::npos);
    EXPECT_NE(s.find("\x1b[22;49Hy"), std::string::npos) << "a piped answer is shown as if typed";
    EXPECT_EQ(s.substr(s.size() - 4), "\x1b[0m");
}

}  // namespace
}  // namespace xq
