#include "framework/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/checked_math.h"

namespace xq {

void FilePrinter::print(std::string_view bytes) {
    const std::string name = file_.filename().string();
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throw AnalysisError("Printer fault: cannot open " + name + ": " + std::strerror(errno));
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const int writeError = errno;
    const int closed = ::close(fd);
    if (written < 0) throw AnalysisError("Printer fault: cannot write " + name + ": " + std::strerror(writeError));
    if (static_cast<std::size_t>(written) != bytes.size())
        throw AnalysisError("Printer fault: " + name + " took only part of the report");
    if (closed != 0) throw AnalysisError("Printer fault: cannot write " + name + ": " + std::strerror(errno));
}

void PrintLines::text(std::string_view text) {
    if (sentOnLine_ > 0 && sentOnLine_ + static_cast<int>(text.size()) > lineWidth) endLine();
    // A text longer than a whole line goes on at the start of the next one.
    while (static_cast<int>(text.size()) > lineWidth) {
        bytes_ += text.substr(0, lineWidth);
        endLine();
        text.remove_prefix(lineWidth);
    }
    bytes_ += text;
    sentOnLine_ += static_cast<int>(text.size());
}

void PrintLines::textAt(int column, std::string_view text) {
    if (sentOnLine_ < column - 1) {
        bytes_.append(static_cast<std::size_t>(column - 1 - sentOnLine_), ' ');
        sentOnLine_ = column - 1;
    }
    this->text(text);
}

void PrintLines::endLine() {
    bytes_ += "\r\n";
    sentOnLine_ = 0;
}

void PrintLines::emptyLines(int count) {
    for (int i = 0; i < count; ++i) endLine();
}

}  // namespace xq
