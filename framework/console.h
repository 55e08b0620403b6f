// The 80x25 text screen and the keyboard line input.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

namespace xq {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;

/// Contents of the screen and the cursor; rows and columns count from 1. Text that runs
/// past column 80 goes on at the next row; past row 25 the screen scrolls up.
class ScreenModel {
public:
    ScreenModel() { clear(); }
    void clear();
    void moveTo(int row, int column);
    void write(std::string_view text);
    /// Cursor to the start of the next row, as Enter leaves it after an answer.
    void newLine();
    int row() const { return row_; }
    int column() const { return column_; }
    /// True once anything has been written since the last clear.
    bool drawn() const { return drawn_; }
    /// The page as plain text: 25 lines without trailing blanks, then a line holding a form feed.
    std::string page() const;
    std::string rowText(int row) const;

private:
    void scrollUp();
    std::array<std::string, screenRows> rows_;
    int row_ = 1;
    int column_ = 1;
    bool drawn_ = false;
};

/// What the dialogue needs of the screen and the keyboard.
class Console {
public:
    virtual ~Console() = default;
    virtual void clear() = 0;
    virtual void writeAt(int row, int column, std::string_view text) = 0;
    /// Puts the cursor at (row, column) and reads one answer up to Enter; the cursor then
    /// stands at the start of the next row. End of input is an error naming `question`.
    virtual std::string readLineAt(int row, int column, const std::string& question) = 0;
    /// The run ends on an error: the screen stays as it is.
    virtual void endOnError() = 0;
    /// The run ends normally, after its last clear; output that could not be written is an error.
    virtual void finish() = 0;

    /// Shows `prompt` at (row, column) and reads the answer typed after it.
    std::string ask(int row, int column, std::string_view prompt);
};

/// The console on standard streams. On a terminal the screen is drawn with VT100
/// sequences in light grey on black; otherwise it is kept in memory and each page is
/// written as plain text before it is cleared (and when a run ends on an error). Answers
/// that do not come from a terminal are placed on the screen as if typed.
class StreamConsole : public Console {
public:
    StreamConsole(std::istream& in, std::ostream& out, bool outputIsTerminal, bool inputIsTerminal);
    void clear() override;
    void writeAt(int row, int column, std::string_view text) override;
    std::string readLineAt(int row, int column, const std::string& question) override;
    void endOnError() override;
    void finish() override;

    const ScreenModel& screen() const { return screen_; }

private:
    void drawOnTerminal(int row, int column, std::string_view text);
    void writePageIfDrawn();
    /// A failed write to the screen (a full disk, a closed stream, a pipe nobody reads) ends the run.
    void requireOutput() const;

    std::istream& in_;
    std::ostream& out_;
    bool outputIsTerminal_;
    bool inputIsTerminal_;
    ScreenModel screen_;
};

/// Sequence that gives the terminal back its own attributes.
inline constexpr const char* terminalReset = "\x1b[0m";

}  // namespace xq
