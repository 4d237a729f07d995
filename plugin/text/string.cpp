// String: its buffer, assignment, appending, access and editing. Numbers
// and case are in string_conversion.cpp, searching in string_search.cpp.
#include "text/string.h"

#include <climits>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "text/search_state.h"

namespace {

// What a String without a buffer reads as.
const char kNoText[1] = "";

int nonNegative(int n)
{
    return n < 0 ? 0 : n;
}

// Length of a C text, null read as empty.
int textLength(const char* s)
{
    // Null is tested before strlen, which may not be given it; callers pair the 0 returned here
    // with kNoText or with a copy that is skipped.
    if (!s)
        return 0;
    const size_t n = std::strlen(s);
    // This is the limit capacityFor also sets. Two lengths within it still add up inside an int.
    if (n > static_cast<size_t>(INT_MAX / 2))
        throw std::bad_alloc();
    return static_cast<int>(n);
}

} // namespace

String::String() = default;

// Here and in the constructors below, the member initialisers have already set a null buffer and
// capacity 0, so the assignment takes its allocating branch and deletes nothing real.
String::String(char c, int count)
{
    assignRepeat(c, count);
}

String::String(const char* s)
{
    assign(s);
}

String::String(const char* s, int start, int count)
{
    assignSub(s, start, count);
}

String::String(const String& s)
{
    assign(s);
}

String::String(const String& s, int start, int count)
{
    assignSub(s, start, count);
}

String::~String()
{
    // A later object at the same address must not continue this one's search.
    text_detail::ForgetSearchOf(this);
    delete[] text_;
}

int String::capacityFor(long long n)
{
    if (n > INT_MAX / 2)
        throw std::bad_alloc();
    long long capacity = kFirstSize;
    // Rounds the excess over 16 up to whole steps: n = 17 gives 16 + 8, so 25 bytes with the
    // terminator; n = 25 gives 33.
    if (n > capacity)
        capacity += (n - capacity + kGrowStep - 1) / kGrowStep * kGrowStep;
    return static_cast<int>(capacity + 1);
}

// Neither copies text nor touches length_. Callers must copy what they keep out of the old buffer
// first, and set length and terminator afterwards.
void String::install(char* buffer, int capacity)
{
    delete[] text_;
    text_ = buffer;
    capacity_ = capacity;
}

void String::ensureBuffer()
{
    if (!text_)
        assignChars(kNoText, 0);
}

void String::assignChars(const char* src, int count)
{
    // The strict comparison keeps one byte for the terminator. Without a buffer capacity_ is 0, so
    // even a count of 0 goes on to allocate.
    if (count < capacity_) {
        // memmove, because keepLeft, keepRight and keepMid pass a source inside this same buffer.
        if (count > 0)
            std::memmove(text_, src, count);
    } else {
        const int capacity = capacityFor(count);
        char* buffer = new char[capacity];
        if (count > 0)
            std::memcpy(buffer, src, count);
        install(buffer, capacity);
    }
    length_ = count;
    text_[count] = 0;
}

void String::appendChars(const char* src, long long count)
{
    // The sum is formed in 64 bits and capacityFor throws on an excessive one before anything
    // changes, so the narrowing to int below cannot cut it.
    const long long newLength = length_ + count;
    if (newLength < capacity_) {
        if (count > 0)
            std::memmove(text_ + length_, src, count);
    } else {
        // The old buffer is released only after copying, so src may lie in it.
        const int capacity = capacityFor(newLength);
        char* buffer = new char[capacity];
        if (length_ > 0)
            std::memcpy(buffer, text_, length_);
        if (count > 0)
            std::memcpy(buffer + length_, src, count);
        install(buffer, capacity);
    }
    length_ = static_cast<int>(newLength);
    text_[length_] = 0;
}

void String::reset()
{
    install(nullptr, 0);
    length_ = 0;
}

void String::assignSubChars(const char* src, int sourceLength, int start, int count)
{
    // A start equal to the length passes and gives empty text; only one beyond it leaves the old
    // text standing.
    if (start > sourceLength)
        return;
    start = nonNegative(start);
    count = nonNegative(count);
    const int available = sourceLength - start;
    // With "abcde", start 3 and count 10, two characters are available and the text becomes "de".
    // A negative start moves to 0 without shortening count.
    assignChars(src + start, count < available ? count : available);
}

void String::assignSub(const String& s, int start, int count)
{
    assignSubChars(s.text(), s.length_, start, count);
}

void String::assign(const String& s)
{
    assignChars(s.text_ ? s.text_ : kNoText, s.length_);
}

void String::assignSub(const char* s, int start, int count)
{
    assignSubChars(s ? s : kNoText, textLength(s), start, count);
}

void String::assign(const char* s)
{
    assignChars(s ? s : kNoText, textLength(s));
}

void String::assignRepeat(char c, int count)
{
    count = nonNegative(count);
    if (count >= capacity_) {
        // Nothing of the old text is kept, so its buffer goes first.
        reset();
        const int capacity = capacityFor(count);
        // If this allocation throws, the object is still valid: reset has left it empty and
        // without a buffer.
        install(new char[capacity], capacity);
    }
    std::memset(text_, c, count);
    length_ = count;
    text_[count] = 0;
}

void String::append(const String& s)
{
    // The source may have no buffer; its null pointer then comes with length 0, for which
    // appendChars copies nothing.
    appendChars(s.text_, s.length_);
}

void String::append(const char* s)
{
    appendChars(s, textLength(s));
}

void String::append(char c)
{
    appendChars(&c, 1);
}

int String::reserveFor(int n)
{
    const int capacity = capacityFor(n < 0 ? 0 : n);
    if (capacity > capacity_) {
        char* buffer = new char[capacity];
        if (length_ > 0)
            std::memcpy(buffer, text_, length_);
        // Written separately because the copy leaves out the terminator, and is skipped altogether
        // when there was no text.
        buffer[length_] = 0;
        install(buffer, capacity);
    }
    return capacity_;
}

char String::firstChar()
{
    return text_ ? text_[0] : 0;
}

char* String::text()
{
    ensureBuffer();
    return text_;
}

char String::firstChar() const
{
    return text_ ? text_[0] : 0;
}

String String::sub(int start, int count) const
{
    // Goes through the C string constructor, so a NUL inside the text ends it here, while mid
    // works with the stored length.
    return String(text(), start, count);
}

char* String::at(int index)
{
    ensureBuffer();
    // The pointer is good only until a later call replaces or releases the buffer.
    return text_ + (index < 0 ? 0 : index > length_ ? length_ : index);
}

const char* String::text() const
{
    return text_ ? text_ : kNoText;
}

const char* String::at(int index) const
{
    // Without a buffer length_ is 0, so every index is held to 0 and points at the terminator in
    // kNoText.
    return text() + (index < 0 ? 0 : index > length_ ? length_ : index);
}

String::operator const char*() const
{
    return text();
}

int String::length()
{
    return length_;
}

int String::length() const
{
    return length_;
}

String& String::operator=(const String& s)
{
    // Assigning an object to itself needs no test: the text is moved onto itself, or an empty
    // buffer is made.
    assign(s);
    return *this;
}

String& String::operator=(const char* s)
{
    assign(s);
    return *this;
}

String& String::operator=(char c)
{
    assignRepeat(c, 1);
    return *this;
}

String& String::operator+=(const String& s)
{
    append(s);
    return *this;
}

String& String::operator+=(const char* s)
{
    append(s);
    return *this;
}

String& String::operator+=(char c)
{
    append(c);
    return *this;
}

String& String::keepLeft(int count)
{
    assignSub(*this, 0, count);
    return *this;
}

String& String::keepRight(int count)
{
    // Computed in 64 bits since subtracting a large negative count would overflow an int. For
    // length 5, count 2 starts at 3 and count 9 at -4, read as 0. A negative count gives a start
    // beyond the text and changes nothing, whereas keepLeft would empty it.
    const long long start = static_cast<long long>(length_) - count;
    if (start <= length_)
        assignSub(*this, start < 0 ? 0 : static_cast<int>(start), count);
    return *this;
}

String& String::keepMid(int start, int count)
{
    assignSub(*this, start, count);
    return *this;
}

String String::mid(int start, int count) const
{
    return String(*this, start, count);
}

String& String::insert(int index, const String& s)
{
    if (index < 0 || index > length_)
        return *this;
    if (&s == this) {
        // Moving the tail would overwrite the characters still to be read from s. The copy has
        // another address, so the second call does not come back here.
        const String copy(s);
        return insert(index, copy);
    }
    const long long newLength = static_cast<long long>(length_) + s.length_;
    const int tail = length_ - index;
    if (newLength < capacity_) {
        // The tail must move before s is written over its place: inserting "cd" at 2 in "abef"
        // first shifts "ef" to 4, then fills 2 and 3.
        std::memmove(text_ + index + s.length_, text_ + index, tail);
        if (s.length_ > 0)
            std::memcpy(text_ + index, s.text_, s.length_);
    } else {
        const int capacity = capacityFor(newLength);
        char* buffer = new char[capacity];
        if (index > 0)
            std::memcpy(buffer, text_, index);
        if (s.length_ > 0)
            std::memcpy(buffer + index, s.text_, s.length_);
        if (tail > 0)
            std::memcpy(buffer + index + s.length_, text_ + index, tail);
        install(buffer, capacity);
    }
    length_ = static_cast<int>(newLength);
    text_[length_] = 0;
    return *this;
}

String& String::remove(int index, int count)
{
    if (index < 0 || index >= length_ || count < 0)
        return *this;
    const int rest = length_ - index;
    // Comparing with rest avoids the sum index + count, which could overflow. On "abcdef",
    // remove(1, 2) moves three characters and leaves "adef", while remove(2, 0) leaves "ab".
    if (count == 0 || count > rest)
        count = rest;
    std::memmove(text_ + index, text_ + index + count, rest - count);
    length_ -= count;
    text_[length_] = 0;
    return *this;
}

String& String::replace(int index, int count, const String& s)
{
    // remove would alter s before insert reads it, so the text is copied first.
    if (&s == this) {
        const String copy(s);
        return replace(index, count, copy);
    }
    // The special cases of remove carry over: on "abcd", replace(2, 0, "X") gives "abX". At index
    // length() nothing is removed and s is appended.
    remove(index, count);
    return insert(index, s);
}

const char* String::clampedAt(int index) const
{
    return at(index);
}

String operator+(const char* a, const String& b)
{
    String result(a);
    result.append(b);
    return result;
}

String operator+(const String& a, const String& b)
{
    String result(a);
    result.append(b);
    return result;
}

String leftOf(const char* s, int count)
{
    return String(s, 0, count);
}

String rightOf(const char* s, int count)
{
    const int sourceLength = textLength(s);
    const long long start = static_cast<long long>(sourceLength) - count;
    String result;
    // As in keepRight, a negative count fails this test, and the result stays empty without a
    // buffer.
    if (start <= sourceLength)
        result.assignSub(s, start < 0 ? 0 : static_cast<int>(start), count);
    return result;
}

std::ostream& operator<<(std::ostream& os, const String& s)
{
    return os << s.text();
}
