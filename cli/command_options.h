// How every xquant command reads its arguments: operands, options as "--name value" or
// "--name=value", options without a value, and "--", after which every argument is an operand.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq {

/// A command line xquant cannot run; the command shows its message with its usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Steps through arguments[first...] one argument (with its value) at a time.
class OptionScanner {
public:
    OptionScanner(const std::vector<std::string>& arguments, std::size_t first)
        : arguments_(arguments), next_(first) {}

    /// Moves to the next argument; false when none is left.
    bool next() {
        if (next_ >= arguments_.size()) return false;
        whole_ = arguments_[next_++];
        attached_.reset();
        name_ = whole_;
        if (optionsEnded_ || whole_.size() < 2 || whole_.rfind("--", 0) != 0) {
            kind_ = Kind::operand;
        } else if (whole_ == "--") {
            kind_ = Kind::endOfOptions;
            optionsEnded_ = true;
        } else {
            kind_ = Kind::option;
            if (const std::size_t equals = whole_.find('='); equals != std::string::npos) {
                attached_ = whole_.substr(equals + 1);
                name_ = whole_.substr(0, equals);
            }
        }
        return true;
    }

    /// Moves to the next option, adding the operands on the way to `operands` and passing over
    /// "--"; false when none is left.
    bool nextOption(std::vector<std::string>& operands) {
        while (next()) {
            if (kind_ == Kind::option) return true;
            if (kind_ == Kind::operand) operands.push_back(whole_);
        }
        return false;
    }

    bool isOperand() const { return kind_ == Kind::operand; }
    /// The "--" that ends the options (the arguments after it are operands).
    bool isEndOfOptions() const { return kind_ == Kind::endOfOptions; }
    /// An option's name without an attached value ("--lines"), or the operand.
    const std::string& name() const { return name_; }
    /// The argument exactly as given.
    const std::string& whole() const { return whole_; }

    /// The option's value: the text after "=", else the next argument.
    std::string value() {
        if (attached_) return *attached_;
        if (next_ >= arguments_.size()) throw UsageError(name_ + " needs a value");
        return arguments_[next_++];
    }

    /// The value value() would give, without taking it (empty when there is none), for an option
    /// passed on whole to another command.
    std::string peekValue() const {
        if (attached_) return *attached_;
        return next_ < arguments_.size() ? arguments_[next_] : std::string();
    }

    /// Refuses a value given to an option that takes none.
    void flag() const {
        if (attached_) throw UsageError(name_ + " takes no value");
    }

private:
    enum class Kind { operand, option, endOfOptions };
    const std::vector<std::string>& arguments_;
    std::size_t next_;
    std::string whole_, name_;
    std::optional<std::string> attached_;
    Kind kind_ = Kind::operand;
    bool optionsEnded_ = false;
};

}  // namespace xq
