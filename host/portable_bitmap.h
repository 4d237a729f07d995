// Pictures for the browser view: a portable bitmap file (PBM, plain "P1" or
// raw "P4") read into rows of '0' (white) and '1' (black).
#pragma once

#include <string>
#include <vector>

namespace host {

struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::string> rows; // height rows of width characters
};

// False with a reason for a file that is not a bitmap this reads (or one
// larger than kMaxSide on a side).
bool parsePortableBitmap(const std::string& bytes, Bitmap& bitmap, std::string& error);
constexpr int kMaxBitmapSide = 1024;

} // namespace host
