/*
 * Keeps an 80x25 page in memory and, when the output is a terminal, draws the same text there with
 * escape sequences. Prompts and answers both go into the in-memory screen, which wraps and scrolls
 * them. On other output the page is held back until the next clear or an end on an error, and is
 * then written whole as text. Finishing writes no page, so a last page still on the screen has to
 * be cleared first.
 */
#include "framework/console.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>

#include "core/checked_math.h"

namespace xq {

namespace {
constexpr const char* greyOnBlack = "\x1b[0;37;40m";

std::string cursorTo(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}
}  // namespace

// Resetting the drawn flag keeps a second clear in a row from writing an empty page.
void ScreenModel::clear() {
    for (std::string& row : rows_) row.assign(screenColumns, ' ');
    row_ = 1;
    column_ = 1;
    drawn_ = false;
}

// The row must lie in 1 to 25 and the column be at least 1, because write turns them into indices
// as they are.
void ScreenModel::moveTo(int row, int column) {
    row_ = row;
    column_ = column;
}

void ScreenModel::scrollUp() {
    for (std::size_t r = 1; r < rows_.size(); ++r) rows_[r - 1] = rows_[r];
    rows_.back().assign(screenColumns, ' ');
    row_ = screenRows;
}

void ScreenModel::write(std::string_view text) {
    drawn_ = true;
    for (const char c : text) {
        // The wrap waits for the next character: text ending in column 80 leaves the column at 81
        // and the row unchanged, so a full last row does not scroll until more is written.
        if (column_ > screenColumns) newLine();
        rows_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
        ++column_;
    }
}

void ScreenModel::newLine() {
    column_ = 1;
    if (++row_ > screenRows) scrollUp();
}

std::string ScreenModel::rowText(int row) const {
    std::string text = rows_[static_cast<std::size_t>(row - 1)];
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string ScreenModel::page() const {
    std::string text;
    for (int r = 1; r <= screenRows; ++r) text += rowText(r) + "\n";
    return text + "\f\n";
}

std::string Console::ask(int row, int column, std::string_view prompt) {
    writeAt(row, column, prompt);
    // The prompt needs a character other than a blank, since substr throws on npos. For " Name: "
    // the error text says "Name:", while the answer column counts all seven characters.
    std::string_view question = prompt.substr(prompt.find_first_not_of(' '));
    question = question.substr(0, question.find_last_not_of(' ') + 1);
    return readLineAt(row, column + static_cast<int>(prompt.size()),
                      "the answer to \"" + std::string(question) + "\"");
}

StreamConsole::StreamConsole(std::istream& in, std::ostream& out, bool outputIsTerminal, bool inputIsTerminal)
    : in_(in), out_(out), outputIsTerminal_(outputIsTerminal), inputIsTerminal_(inputIsTerminal) {
    if (outputIsTerminal_) out_ << greyOnBlack << std::flush;
}

void StreamConsole::requireOutput() const {
    if (out_) return;
    // Saved first, because building the message may change errno.
    const int error = errno;
    throw AnalysisError(std::string("Cannot write to standard output") + (error != 0 ? ": " : "") +
                        (error != 0 ? std::strerror(error) : ""));
}

void StreamConsole::writePageIfDrawn() {
    if (!outputIsTerminal_ && screen_.drawn()) out_ << screen_.page() << std::flush;
}

void StreamConsole::clear() {
    // Must come before the screen is cleared, which wipes the rows and the drawn flag this call
    // looks at.
    writePageIfDrawn();
    screen_.clear();
    if (outputIsTerminal_) out_ << greyOnBlack << "\x1b[2J" << cursorTo(1, 1) << std::flush;
    requireOutput();
}

void StreamConsole::drawOnTerminal(int row, int column, std::string_view text) {
    // Each row's share of the text is placed on its own, so the terminal's width never matters.
    while (!text.empty()) {
        if (column > screenColumns) {
            column = 1;
            row = row < screenRows ? row + 1 : screenRows;
        }
        // With column 75 there is room for 6 characters: a text of 10 leaves 4, the column becomes
        // 81, and the next round starts at column 1 of the row below.
        const std::size_t room = static_cast<std::size_t>(screenColumns - column + 1);
        const std::string_view piece = text.substr(0, room);
        out_ << cursorTo(row, column) << piece;
        text.remove_prefix(piece.size());
        column += static_cast<int>(piece.size());
    }
}

void StreamConsole::writeAt(int row, int column, std::string_view text) {
    screen_.moveTo(row, column);
    screen_.write(text);
    if (outputIsTerminal_) drawOnTerminal(row, column, text);
}

std::string StreamConsole::readLineAt(int row, int column, const std::string& question) {
    screen_.moveTo(row, column);
    if (outputIsTerminal_) out_ << cursorTo(row, column);
    // The prompt has to be visible before the read blocks, and a run whose prompt could not be
    // written stops here instead of waiting.
    out_ << std::flush;
    requireOutput();
    // An answer is one screen line; an endless one (a device, a runaway script) is refused.
    std::string line;
    // Tells a bare Enter, which is a valid empty answer, from end of input. A last line without a
    // newline still counts as an answer.
    bool anyRead = false;
    for (int c; (c = in_.get()) != std::char_traits<char>::eof();) {
        anyRead = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
        // An 81st character passes only when it is a carriage return, which is removed below. So
        // 80 characters ended by CR LF are accepted, and the buffer never grows past 82.
        if (line.size() > static_cast<std::size_t>(screenColumns) + 1 ||
            (line.size() == static_cast<std::size_t>(screenColumns) + 1 && line.back() != '\r'))
            throw AnalysisError("More than " + std::to_string(screenColumns) + " characters typed for " + question +
                                ": an answer is one screen line");
    }
    if (!anyRead) throw AnalysisError("End of input while waiting for " + question);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    screen_.write(line);
    // A terminal has echoed what was typed; an answer from elsewhere is shown as if typed.
    if (outputIsTerminal_ && !inputIsTerminal_) drawOnTerminal(row, column, line);
    screen_.newLine();
    return line;
}

// The stream is not checked here, so a failed write does not throw over the error already ending
// the run.
void StreamConsole::endOnError() {
    writePageIfDrawn();
    if (outputIsTerminal_) {
        // Moves below the cursor's row, so that what is printed next does not overwrite it.
        const int row = screen_.row() < screenRows ? screen_.row() + 1 : screenRows;
        out_ << cursorTo(row, 1) << terminalReset;
    }
    out_ << std::flush;
}

void StreamConsole::finish() {
    if (outputIsTerminal_) out_ << terminalReset;
    out_ << std::flush;
    requireOutput();
}

}  // namespace xq
