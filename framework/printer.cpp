#include "framework/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/checked_math.h"

namespace xq {

void FilePrinter::print(std::string_view bytes) {
    const std::string name = file_.filename().string();
    // Opened without waiting: a printer pipe that nobody reads would otherwise hold the run for ever.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO)
        throw AnalysisError("Printer fault: cannot open " + name + ": it is a pipe that nobody reads");
    if (fd < 0) throw AnalysisError("Printer fault: cannot open " + name + ": " + std::strerror(errno));
    // Once open, the report is written at the printer's pace.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat before {};
    const bool regularFile = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);

    // One write as a rule; a device or pipe may take a report in parts.
    std::size_t done = 0;
    int writeError = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            writeError = written < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (writeError != 0) {
        // A part of a report would run into the next one: the file is cut back to where it ended.
        const bool cutBack = done > 0 && regularFile && ::ftruncate(fd, before.st_size) == 0;
        ::close(fd);
        std::string message = "Printer fault: cannot write " + name + ": " + std::strerror(writeError);
        if (done > 0) message += cutBack ? " (the part written is removed)" : " (part of the report was written)";
        throw AnalysisError(message);
    }
    if (::close(fd) != 0) throw AnalysisError("Printer fault: cannot write " + name + ": " + std::strerror(errno));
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
