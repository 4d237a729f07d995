/*
 * Turns the bytes of a PBM file into rows of '0' and '1' characters. The two opening bytes pick
 * the format, one cursor passes through the width and the height, and the matching pixel reader
 * then fills rows already counted out to the height. The caller's bitmap is assigned only after
 * the whole picture has been read, so a refusal leaves it untouched.
 */
#include "host/portable_bitmap.h"

#include <cctype>
#include <utility>

namespace host {
namespace {

// Reads the header's next number, passing over blanks and '#' comments.
bool headerNumber(const std::string& bytes, std::size_t& at, int& value)
{
    while (at < bytes.size()) {
        if (bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n')
                ++at;
        } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
            ++at;
        } else {
            break;
        }
    }
    long v = 0;
    const std::size_t start = at;
    // The limit is tested before each digit, so a long number cannot overflow: "99999" stops at
    // 9999 and is refused below.
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && v <= kMaxBitmapSide)
        v = v * 10 + (bytes[at++] - '0');
    value = static_cast<int>(v);
    return at > start && v > 0 && v <= kMaxBitmapSide;
}

bool plainBits(const std::string& bytes, std::size_t at, Bitmap& b)
{
    for (auto& row : b.rows)
        while (row.size() < static_cast<std::size_t>(b.width)) {
            while (at < bytes.size() && bytes[at] != '0' && bytes[at] != '1')
                if (bytes[at] == '#' || !std::isspace(static_cast<unsigned char>(bytes[at++])))
                    return false;
            if (at >= bytes.size())
                return false;
            row += bytes[at++];
        }
    return true;
}

bool rawBits(const std::string& bytes, std::size_t at, Bitmap& b)
{
    // Each row fills whole bytes: a width of 10 takes (10 + 7) / 8 = 2.
    const std::size_t rowBytes = (static_cast<std::size_t>(b.width) + 7) / 8;
    // This one check covers the separator and every row, so the loops below index without further
    // tests.
    if (bytes.size() < at + 1 + rowBytes * b.rows.size())
        return false;
    ++at; // the one blank after the header
    for (auto& row : b.rows) {
        // The highest bit is the leftmost pixel: x = 9 is bit 6 of the row's second byte.
        for (int x = 0; x < b.width; ++x)
            row += (static_cast<unsigned char>(bytes[at + x / 8]) >> (7 - x % 8)) & 1 ? '1' : '0';
        at += rowBytes;
    }
    return true;
}

} // namespace

bool parsePortableBitmap(const std::string& bytes, Bitmap& bitmap, std::string& error)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '1' && bytes[1] != '4')) {
        error = "not a portable bitmap (P1 or P4)";
        return false;
    }
    std::size_t at = 2;
    Bitmap b;
    if (!headerNumber(bytes, at, b.width) || !headerNumber(bytes, at, b.height)) {
        error = "the bitmap's size is missing or above " + std::to_string(kMaxBitmapSide);
        return false;
    }
    b.rows.resize(static_cast<std::size_t>(b.height));
    if (!(bytes[1] == '1' ? plainBits(bytes, at, b) : rawBits(bytes, at, b))) {
        error = "the bitmap's pixels are cut short or not 0 and 1";
        return false;
    }
    bitmap = std::move(b);
    return true;
}

} // namespace host
