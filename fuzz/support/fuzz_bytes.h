// Values taken one after another from the front of a fuzz input, zero once it runs out, for
// targets that build a record (a plot, a header and lines) rather than read a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace xq::fuzz {

struct FuzzBytes {
    const std::uint8_t* data;
    std::size_t size;

    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    /// Up to `longest` bytes, as many as the next byte says.
    std::string text(std::size_t longest) {
        const std::size_t length = std::min<std::size_t>(byte() % (longest + 1), size);
        std::string t(reinterpret_cast<const char*>(data), length);
        data += length;
        size -= length;
        return t;
    }
    /// Mostly an ordinary value (a whole number of hundredths up to 1e5, negative too where
    /// `signedValues`), one time in four any bit pattern (inf, nan, huge, subnormal).
    double number(bool signedValues) {
        const std::uint8_t kind = byte();
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        if (kind % 4 != 0)
            return signedValues ? (double(bits % 20000001) - 10000000) / 100 : double(bits % 10000001) / 100;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

}  // namespace xq::fuzz
