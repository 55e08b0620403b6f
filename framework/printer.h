// The line printer: a byte stream of lines of up to 80 columns, each ended by CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace xq {

/// Receives a whole report at once.
class Printer {
public:
    virtual ~Printer() = default;
    virtual void print(std::string_view bytes) = 0;
};

/// Appends each report to printer.prn in the working directory with a single write, so
/// reports accumulate as on paper and two runs never interleave theirs.
class FilePrinter : public Printer {
public:
    explicit FilePrinter(std::filesystem::path file) : file_(std::move(file)) {}
    void print(std::string_view bytes) override;

private:
    std::filesystem::path file_;
};

/// Builds printer lines: text is placed at a column by sending blanks until the column
/// before it is reached; every byte sent, the two of an escape sequence included, counts.
class PrintLines {
public:
    static constexpr int lineWidth = 80;

    /// Sends text at the current position (moved to a new line if it would pass column 80).
    void text(std::string_view text);
    /// Sends blanks up to column - 1, then text.
    void textAt(int column, std::string_view text);
    void endLine();
    void emptyLines(int count);
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    int sentOnLine_ = 0;
};

}  // namespace xq
